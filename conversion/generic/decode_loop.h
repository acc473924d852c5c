// The decoding algorithm, written once for every kernel. A kernel includes this header and passes
// DecodeLoop its block reader (how many plain references it can take at once, and how); the rest of
// the decoding, one reference at a time, is the same code in every kernel, so the kernels differ in
// speed only.
//
// Each kernel's source is compiled for its own instruction set. Everything here therefore has internal
// linkage and calls no inline function of the standard library: a shared definition would be merged
// at link time with its copy from another kernel, and the program could end up running the widest
// kernel's instructions on a processor without them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "conversion/internal/parse_int32.h"
#include "conversion/kernels/kernels.h"

namespace conversion::detail {
namespace {

inline constexpr std::size_t kOpenUnits = 2;   // "&#"
inline constexpr std::size_t kCloseUnits = 1;  // ";"

constexpr bool IsDigitUnit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The number of trailing, and leading, zero bits of a value that is not 0.
inline int LowestBit(std::uint64_t bits) {
    return __builtin_ctzll(bits);
}
inline int HighestBit(std::uint64_t bits) {
    return 63 - __builtin_clzll(bits);
}

// Weights of units 0..7 of a reference with n digits (n = 1..5), read from its "&": 10^(n-1) down to 1
// on the digits, 0 on "&#" and on what follows them. The block readers that read one or two references
// at a time multiply by these.
alignas(16) inline constexpr std::int16_t kDigitWeights[6][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},    {0, 0, 1, 0, 0, 0, 0, 0},       {0, 0, 10, 1, 0, 0, 0, 0},
    {0, 0, 100, 10, 1, 0, 0, 0}, {0, 0, 1000, 100, 10, 1, 0, 0}, {0, 0, 10000, 1000, 100, 10, 1, 0},
};

// How many units of a block, given as one bit per unit for its ";", "&", "#" and digit units
// (closers not 0), are references back to back up to its last ";", or 0 where they are not: each one
// starts at unit 0 or right after a ";" with "&#", and holds one to five digits before its ";".
// Five digits at most keep every number inside the 16-bit arithmetic the block readers use, and
// within ParseInt32's range, so a block reader never meets a number the general loop would reject.
inline std::size_t RunOfReferences(std::uint64_t closers, std::uint64_t amps, std::uint64_t hashes,
                                   std::uint64_t digits) {
    const int last = HighestBit(closers);
    const std::uint64_t covered = last == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << last) - 1;
    const std::uint64_t starts = (1 | closers << 1) & covered;
    const std::uint64_t body = covered & ~(starts | starts << 1 | closers);
    const std::uint64_t six_digits = body & body >> 1 & body >> 2 & body >> 3 & body >> 4 & body >> 5;
    const bool run = (starts & ~amps) == 0 && (starts << 1 & ~hashes & covered) == 0 &&
                     (body & ~digits) == 0 && (starts << 2 & closers) == 0 && six_digits == 0;
    return run ? static_cast<std::size_t>(last + 1) : 0;
}

// The first "&#" at or after `from`, or `size`.
inline std::size_t FindOpener(const char16_t* text, std::size_t size, std::size_t from) {
    for (std::size_t i = from; i + 1 < size; ++i) {
        if (text[i] == u'&' && text[i + 1] == u'#')
            return i;
    }
    return size;
}

// The first ";" at or after `from`, or `size`.
inline std::size_t FindCloser(const char16_t* text, std::size_t size, std::size_t from) {
    for (std::size_t i = from; i < size; ++i) {
        if (text[i] == u';')
            return i;
    }
    return size;
}

// A block reader that takes nothing, for the kernel without one.
struct NoBlocks {
    static constexpr std::size_t kUnitsBefore = 0;
    static constexpr std::size_t kInputNeeded = 0;
    std::size_t operator()(const char16_t*, std::size_t, std::size_t, char16_t*&) const { return 0; }
};

// Writes the decoded units to `out` (room for DecodedCapacity(size)) and returns their end. A block
// reader is handed the text, the place `pos` the loop has come to and the size whenever at least
// Blocks::kUnitsBefore units stand before `pos` and Blocks::kInputNeeded from there on; it returns how
// many units from `pos` on it decoded (whole references only), or 0 to leave the place to the loop
// below. It writes the units of those references and nothing past them, so that a caller's buffer of
// exactly DecodedCapacity units is never overrun.
template <typename Blocks>
inline char16_t* DecodeLoop(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end,
                            Blocks blocks) {
    // Each reference takes a working text up to and including the first ";" and drops it; here that
    // working text is just the index `pos` into the input, so nothing is ever copied or erased.
    std::size_t pos = 0;
    end = KernelEnd{};
    while (pos < size) {
        if constexpr (Blocks::kInputNeeded != 0) {
            if (pos >= Blocks::kUnitsBefore && size - pos >= Blocks::kInputNeeded) {
                const std::size_t next = blocks(text, pos, size, out);
                if (next != 0) {
                    pos += next;
                    continue;
                }
            }
        }
        // The common case, a plain decimal reference right here: with no more than nine digits the
        // number cannot leave the accepted range, so it is read without the general parser.
        if (size - pos >= 4 && text[pos] == u'&' && text[pos + 1] == u'#') {
            std::size_t at = pos + kOpenUnits;
            const std::size_t limit = size - at < 9 ? size : at + 9;
            std::uint32_t value = 0;
            while (at < limit && IsDigitUnit(text[at])) {
                value = value * 10 + static_cast<std::uint32_t>(text[at] - u'0');
                ++at;
            }
            if (at > pos + kOpenUnits && at < size && text[at] == u';') {
                *out++ = static_cast<char16_t>(value & 0xFFFFu);
                pos = at + kCloseUnits;
                continue;
            }
        }

        const std::size_t open = FindOpener(text, size, pos);
        if (open == size)
            break;
        const std::size_t close = FindCloser(text, size, pos);
        if (close == size)
            break;
        // A closer before the next opener: the whole call is given up, whatever was decoded so far.
        if (close < open) {
            end.stop = DecodeStop::CloserFirst;
            end.position = close;
            return out;
        }
        // The first closer ends the reference, so its body is everything after the opener before it,
        // which may well hold another "&#".
        const std::size_t body = open + kOpenUnits;
        if (close == body) {
            end.stop = DecodeStop::EmptyReference;
            end.position = open;
            return out;
        }
        std::int32_t value = 0;
        if (!TryParseInt32(text + body, close - body, value)) {
            end.stop = DecodeStop::NotAnInteger;
            end.position = open;
            end.body_begin = body;
            end.body_size = close - body;
            return out;
        }
        *out++ = static_cast<char16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
        pos = close + kCloseUnits;
    }
    end.position = pos;
    return out;
}

}  // namespace
}  // namespace conversion::detail
