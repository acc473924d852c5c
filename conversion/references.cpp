#include "conversion/references.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORLAVANE_DECODE_SSE2 1
#else
#define ORLAVANE_DECODE_SSE2 0
#endif

// The 64-unit path is compiled for AVX2 function by function and taken only when the processor has it,
// so the rest of the program keeps running on any x86-64.
#if ORLAVANE_DECODE_SSE2 && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define ORLAVANE_DECODE_AVX2 1
#define ORLAVANE_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ORLAVANE_DECODE_AVX2 0
#endif

#if defined(__GNUC__) || defined(__clang__)
#define ORLAVANE_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ORLAVANE_ALWAYS_INLINE inline
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "conversion/decode_paths.h"
#include "platform/exceptions.h"

namespace conversion {
namespace {

// "&#65535;" is the longest reference the encoder writes.
constexpr std::size_t kMaxRefLength = RefOpen.size() + 5 + RefClose.size();
static_assert(kMaxRefLength == 8);

// Every reference the encoder can write, ready to copy. Encoding then costs one table read and one
// fixed-size copy per code unit, which keeps megabyte pastes instant on every keystroke.
struct EncodeTable {
    std::array<std::array<char16_t, kMaxRefLength>, 65536> refs;
    std::array<std::uint8_t, 65536> lengths;
};

const EncodeTable& Encodings() {
    static const auto* const table = [] {
        auto* t = new EncodeTable{};
        for (std::uint32_t unit = 0; unit < 65536; ++unit) {
            char16_t digits[5];
            std::size_t count = 0;
            std::uint32_t rest = unit;
            do {
                digits[count++] = static_cast<char16_t>(u'0' + rest % 10);
                rest /= 10;
            } while (rest != 0);
            auto& ref = t->refs[unit];
            std::size_t at = 0;
            for (char16_t c : RefOpen)
                ref[at++] = c;
            while (count > 0)
                ref[at++] = digits[--count];
            for (char16_t c : RefClose)
                ref[at++] = c;
            t->lengths[unit] = static_cast<std::uint8_t>(at);
        }
        return t;
    }();
    return *table;
}

[[noreturn]] void ThrowNotAnInteger(std::u16string_view text) {
    throw platform::EConvertError(NotAnIntegerMessage(text));
}

constexpr bool IsDecimalDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

constexpr int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The decoder keeps only the low 16 bits of a reference's number.
constexpr char16_t LowUnit(std::uint32_t value) {
    return static_cast<char16_t>(value & 0xFFFFu);
}

// Results are written once, straight into the string, so their memory is not filled first. A large
// result is fresh memory from the kernel on every call (beyond glibc's largest heap block, 32 MB), and
// there the page faults cost more than the writing: backed by 2 MiB pages it takes a 512th of them.
constexpr std::size_t kHugePagesFromBytes = std::size_t{4} << 20;

// Asks for huge pages under a large block about to be written; the kernel backs with them every
// 2 MiB-aligned stretch the advice covers whole, which is all of a large block but less than 2 MiB at
// either end. (Sizing the block so that glibc's mapping of it is 2 MiB-aligned as well was measured,
// and gained nothing beyond the noise.) Nothing happens where the system has no such advice.
void AdviseHugePages([[maybe_unused]] char16_t* data, [[maybe_unused]] std::size_t units) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t bytes = units * sizeof(char16_t);
    if (bytes < kHugePagesFromBytes)
        return;
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(data) / kPage * kPage;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes + kPage - 1) / kPage * kPage;
    // Only advice: where it is refused the pages are simply small.
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Gives `text` room for `capacity` code units and lets `write` fill them; `write` returns how many it
// wrote, which becomes the length. Where the standard library cannot leave the room unfilled it is
// zero-filled first, as any resize does.
template <typename Write>
void Overwrite(std::u16string& text, std::size_t capacity, Write write) {
#if defined(__cpp_lib_string_resize_and_overwrite)
    text.resize_and_overwrite(capacity, [&](char16_t* data, std::size_t) {
        AdviseHugePages(data, capacity + 1);
        return write(data);
    });
#else
    text.reserve(capacity);
    AdviseHugePages(text.data(), text.capacity() + 1);
    text.resize(capacity);
    text.resize(write(text.data()));
#endif
}

#if ORLAVANE_DECODE_SSE2
// Plain references ("&#", one to five decimal digits, ";") make up nearly all of what people decode,
// mostly the encoder's own output. DecodePlainRun takes them 32 units at a time: it marks the closers,
// openers and digits of the block in bit masks, checks that everything up to the block's last ";" is
// such references back to back, and then reads each number with one multiply-add against the powers
// of ten for its length. Whatever is not that shape is left to the general loop, one reference at a
// time, so the two give the same result by construction.
constexpr std::size_t kRunLanes = 32;
// A reference takes at least four units, so the last one of a block starts by unit 28, and each
// one's number is read with a single 8-unit load from its start.
constexpr std::size_t kRunInputNeeded = kRunLanes + 8;

// Weights of units 2..6 of a reference with n digits (n = 1..5): 10^(n-1) down to 1.
alignas(16) constexpr std::int16_t kDigitWeights[6][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},    {0, 0, 1, 0, 0, 0, 0, 0},       {0, 0, 10, 1, 0, 0, 0, 0},
    {0, 0, 100, 10, 1, 0, 0, 0}, {0, 0, 1000, 100, 10, 1, 0, 0}, {0, 0, 10000, 1000, 100, 10, 1, 0},
};

// How many units of a block, given as one bit per unit for its ";", "&", "#" and digit units
// (closers not 0), are references back to back up to its last ";", or 0 where they are not: each one
// starts at unit 0 or right after a ";" with "&#", and holds one to five digits before its ";".
// Blocks of up to 64 units.
constexpr std::size_t RunOfReferences(std::uint64_t closers, std::uint64_t amps, std::uint64_t hashes,
                                      std::uint64_t digits) {
    const int last = 63 - std::countl_zero(closers);
    const std::uint64_t covered = last == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << last) - 1;
    const std::uint64_t starts = (1 | closers << 1) & covered;
    const std::uint64_t body = covered & ~(starts | starts << 1 | closers);
    const std::uint64_t six_digits = body & body >> 1 & body >> 2 & body >> 3 & body >> 4 & body >> 5;
    const bool run = (starts & ~amps) == 0 && (starts << 1 & ~hashes & covered) == 0 &&
                     (body & ~digits) == 0 && (starts << 2 & closers) == 0 && six_digits == 0;
    return run ? static_cast<std::size_t>(last + 1) : 0;
}

// One bit per unit from the lane masks (all ones or all zeros) of 32 units in four vectors.
inline std::uint64_t LaneBits(__m128i a, __m128i b, __m128i c, __m128i d) {
    const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(c, d)));
    return std::uint64_t{low} | std::uint64_t{high} << 16;
}

inline std::uint64_t UnitBits(const __m128i (&v)[4], char16_t unit) {
    const __m128i u = _mm_set1_epi16(static_cast<short>(unit));
    return LaneBits(_mm_cmpeq_epi16(v[0], u), _mm_cmpeq_epi16(v[1], u), _mm_cmpeq_epi16(v[2], u),
                    _mm_cmpeq_epi16(v[3], u));
}

inline __m128i DigitLanes(__m128i v) {
    // Units "0".."9" are exactly those whose distance from "0", as a signed 16-bit number, is 0..9.
    const __m128i d = _mm_sub_epi16(v, _mm_set1_epi16(u'0'));
    return _mm_and_si128(_mm_cmpgt_epi16(d, _mm_set1_epi16(-1)), _mm_cmplt_epi16(d, _mm_set1_epi16(10)));
}

// Decodes the plain references at the start of `block` (kRunInputNeeded units readable) that end
// within its first kRunLanes units and writes their units to `out`. Returns the number of input units
// used, 0 when the block does not start with a run of plain references up to its last ";".
std::size_t DecodePlainRun(const char16_t* block, char16_t*& out) {
    __m128i v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));

    const std::uint64_t closers = UnitBits(v, u';');
    if (closers == 0)
        return 0;
    const std::uint64_t amps = UnitBits(v, u'&');
    const std::uint64_t hashes = UnitBits(v, u'#');
    const std::uint64_t digits =
        LaneBits(DigitLanes(v[0]), DigitLanes(v[1]), DigitLanes(v[2]), DigitLanes(v[3]));

    const std::size_t used = RunOfReferences(closers, amps, hashes, digits);
    if (used == 0)
        return 0;

    std::uint64_t remaining = closers;
    int start = 0;
    while (remaining != 0) {
        const int closer = std::countr_zero(remaining);
        remaining &= remaining - 1;
        const __m128i ref = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + start));
        const __m128i weights =
            _mm_load_si128(reinterpret_cast<const __m128i*>(kDigitWeights[closer - start - 2]));
        __m128i sum = _mm_madd_epi16(_mm_sub_epi16(ref, _mm_set1_epi16(u'0')), weights);
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        *out++ = LowUnit(static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum)));
        start = closer + 1;
    }
    return used;
}
#endif

#if ORLAVANE_DECODE_AVX2
// The same shape check as DecodePlainRun's, 64 units at a time, with the numbers read two references
// to a 256-bit multiply-add, and a block of eight 8-unit references ("&#" and five digits: CJK text,
// and emoji between their spaces) read all eight at once.
constexpr std::size_t kWideRunLanes = 64;
constexpr std::size_t kWideRunInputNeeded = kWideRunLanes + 8;

// kDigitWeights for two references at once, the first's in the low half and the second's in the high,
// by the distance from each one's start to its ";" (3..7), which spares the arithmetic to its digits.
struct PairWeights {
    alignas(32) std::int16_t rows[8][8][16];
};

constexpr PairWeights MakePairWeights() {
    PairWeights w{};
    for (int first = 3; first < 8; ++first) {
        for (int second = 3; second < 8; ++second) {
            for (int i = 0; i < 8; ++i) {
                w.rows[first][second][i] = kDigitWeights[first - 2][i];
                w.rows[first][second][8 + i] = kDigitWeights[second - 2][i];
            }
        }
    }
    return w;
}
alignas(32) constexpr PairWeights kPairWeights = MakePairWeights();

// The 64 units as bytes, in order: a unit above 255 becomes 255 and one above 32767 becomes 0, neither
// of which is a unit of the format, so every test of a unit can be made on its byte.
struct WideBytes {
    __m256i low;   // units 0..31
    __m256i high;  // units 32..63
};

ORLAVANE_TARGET_AVX2 inline WideBytes ToBytes(const __m256i (&v)[4]) {
    // Packing works within 128-bit halves; the permutation puts the units back in order.
    return {_mm256_permute4x64_epi64(_mm256_packus_epi16(v[0], v[1]), _MM_SHUFFLE(3, 1, 2, 0)),
            _mm256_permute4x64_epi64(_mm256_packus_epi16(v[2], v[3]), _MM_SHUFFLE(3, 1, 2, 0))};
}

ORLAVANE_TARGET_AVX2 inline std::uint64_t ByteBits(__m256i low, __m256i high) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

ORLAVANE_TARGET_AVX2 inline std::uint64_t WideUnitBits(const WideBytes& bytes, char unit) {
    const __m256i u = _mm256_set1_epi8(unit);
    return ByteBits(_mm256_cmpeq_epi8(bytes.low, u), _mm256_cmpeq_epi8(bytes.high, u));
}

ORLAVANE_TARGET_AVX2 inline __m256i DigitBytes(__m256i bytes) {
    // "0".."9" are exactly the bytes whose distance from "0", unsigned, is at most 9.
    const __m256i d = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
}

ORLAVANE_TARGET_AVX2 inline char16_t ReadOneReference(const char16_t* ref, int digits) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ref));
    const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(kDigitWeights[digits]));
    __m128i sum = _mm_madd_epi16(_mm_sub_epi16(units, _mm_set1_epi16(u'0')), weights);
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return LowUnit(static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum)));
}

// Eight units from each of two places, the first in the low half.
ORLAVANE_TARGET_AVX2 inline __m256i LoadTwo(const char16_t* first, const char16_t* second) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
}

// Like DecodePlainRun, for kWideRunLanes units with kWideRunInputNeeded readable.
ORLAVANE_TARGET_AVX2 std::size_t DecodeWidePlainRun(const char16_t* block, char16_t*& out) {
    __m256i v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16 * i));

    const WideBytes bytes = ToBytes(v);
    const std::uint64_t closers = WideUnitBits(bytes, ';');
    if (closers == 0)
        return 0;
    const std::uint64_t amps = WideUnitBits(bytes, '&');
    const std::uint64_t hashes = WideUnitBits(bytes, '#');
    const std::uint64_t digits = ByteBits(DigitBytes(bytes.low), DigitBytes(bytes.high));

    // Eight references of five digits: each 8-unit lane group is one whole reference.
    constexpr std::uint64_t kEvery8th = 0x0101010101010101u;
    if (closers == kEvery8th << 7 && amps == kEvery8th && hashes == kEvery8th << 1 &&
        (digits & kEvery8th * 0x7C) == kEvery8th * 0x7C) {
        const __m256i zero = _mm256_set1_epi16(u'0');
        const __m256i weights =
            _mm256_setr_epi16(0, 0, 10000, 1000, 100, 10, 1, 0, 0, 0, 10000, 1000, 100, 10, 1, 0);
        __m256i sums[4];
        for (int i = 0; i < 4; ++i)
            sums[i] = _mm256_madd_epi16(_mm256_sub_epi16(v[i], zero), weights);
        // Three horizontal adds leave reference r of vector i at 32-bit lane i (low half, r even) or
        // 4 + i (high half, r odd).
        const __m256i all =
            _mm256_hadd_epi32(_mm256_hadd_epi32(sums[0], sums[1]), _mm256_hadd_epi32(sums[2], sums[3]));
        const __m256i ordered = _mm256_permutevar8x32_epi32(all, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        const __m256i low = _mm256_and_si256(ordered, _mm256_set1_epi32(0xFFFF));
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packus_epi32(low, low), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        out += 8;
        return kWideRunLanes;
    }

    const std::size_t used = RunOfReferences(closers, amps, hashes, digits);
    if (used == 0)
        return 0;

    const __m256i zero = _mm256_set1_epi16(u'0');
    std::uint64_t remaining = closers;
    int start = 0;
    while (remaining != 0) {
        const int first_closer = std::countr_zero(remaining);
        remaining &= remaining - 1;
        if (remaining == 0) {
            *out++ = ReadOneReference(block + start, first_closer - start - 2);
            break;
        }
        const int second = first_closer + 1;
        const int second_closer = std::countr_zero(remaining);
        remaining &= remaining - 1;
        const __m256i refs = LoadTwo(block + start, block + second);
        const __m256i weights = _mm256_load_si256(reinterpret_cast<const __m256i*>(
            kPairWeights.rows[first_closer - start][second_closer - second]));
        __m256i sum = _mm256_madd_epi16(_mm256_sub_epi16(refs, zero), weights);
        sum = _mm256_add_epi32(sum, _mm256_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
        sum = _mm256_add_epi32(sum, _mm256_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
        out[0] = LowUnit(static_cast<std::uint32_t>(_mm256_cvtsi256_si32(sum)));
        out[1] = LowUnit(static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(sum, 1))));
        out += 2;
        start = second_closer + 1;
    }
    return used;
}
#endif

// The integer syntax of ParseInt32, without throwing: false where ParseInt32 throws.
bool TryParseInt32(std::u16string_view text, std::int32_t& result) noexcept {
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < size && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < size && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i == size)
        return false;

    std::uint32_t magnitude = 0;
    if (hex) {
        // 32 bits at most: a ninth significant digit would push bits out of the top.
        for (; i < size; ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0 || magnitude > 0x0FFFFFFFu)
                return false;
            magnitude = magnitude * 16 + static_cast<std::uint32_t>(digit);
        }
    } else {
        const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
        std::uint64_t value = 0;
        for (; i < size; ++i) {
            if (!IsDecimalDigit(text[i]))
                return false;
            value = value * 10 + static_cast<std::uint64_t>(text[i] - u'0');
            if (value > limit)
                return false;
        }
        magnitude = static_cast<std::uint32_t>(value);
    }
    // Hex values are 32-bit patterns ("$FFFFFFFF" is -1) and a sign negates them with wrap-around;
    // decimal values were range-checked above, so the same arithmetic is exact for them.
    result = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
    return true;
}

// How a decoding ended. The decoding runs inside the string's fill, which must not throw, so a bad
// number is only noted there and thrown once the string is whole again.
using DecodeEnd = DecodeStatus;

struct NoBlocks {
    static constexpr std::size_t kInputNeeded = 0;
    std::size_t operator()(const char16_t*, char16_t*&) const { return 0; }
};
#if ORLAVANE_DECODE_SSE2
struct Sse2Blocks {
    static constexpr std::size_t kInputNeeded = kRunInputNeeded;
    std::size_t operator()(const char16_t* block, char16_t*& out) const { return DecodePlainRun(block, out); }
};
#endif
#if ORLAVANE_DECODE_AVX2
struct Avx2Blocks {
    static constexpr std::size_t kInputNeeded = kWideRunInputNeeded;
    ORLAVANE_TARGET_AVX2 std::size_t operator()(const char16_t* block, char16_t*& out) const {
        return DecodeWidePlainRun(block, out);
    }
};
#endif

// Writes the decoded units to `out` (room for one per four input units) and returns their end.
template <typename Blocks>
ORLAVANE_ALWAYS_INLINE char16_t* DecodeInto(std::u16string_view input, char16_t* out, DecodeEnd& end,
                                            Blocks blocks) {
    // Each reference takes a working text up to and including the first ";" and drops it; here that
    // working text is just the index `pos` into the input, so nothing is ever copied or erased.
    const char16_t* const text = input.data();
    const std::size_t size = input.size();
    std::size_t pos = 0;
    end = DecodeStatus{};
    while (pos < size) {
        if constexpr (Blocks::kInputNeeded != 0) {
            if (size - pos >= Blocks::kInputNeeded) {
                const std::size_t next = blocks(text + pos, out);
                if (next != 0) {
                    pos += next;
                    continue;
                }
            }
        }
        // The common case, a plain decimal reference right here: with no more than nine digits the
        // number cannot leave the accepted range, so it is read without the general parser.
        if (size - pos >= 4 && text[pos] == u'&' && text[pos + 1] == u'#') {
            std::size_t at = pos + 2;
            const std::size_t limit = std::min(size, at + 9);
            std::uint32_t value = 0;
            while (at < limit && IsDecimalDigit(text[at])) {
                value = value * 10 + static_cast<std::uint32_t>(text[at] - u'0');
                ++at;
            }
            if (at > pos + 2 && at < size && text[at] == u';') {
                *out++ = LowUnit(value);
                pos = at + 1;
                continue;
            }
        }

        const std::size_t open = input.find(RefOpen, pos);
        if (open == std::u16string_view::npos)
            break;
        const std::size_t close = input.find(RefClose, pos);
        if (close == std::u16string_view::npos)
            break;
        // A closer before the next opener: the whole call is given up, whatever was decoded so far.
        if (close < open) {
            end = {DecodeStop::CloserFirst, close, {}};
            return out;
        }
        // The first closer ends the reference, so its body is everything after the opener before it,
        // which may well hold another "&#".
        const std::u16string_view body = input.substr(open + RefOpen.size(), close - open - RefOpen.size());
        std::int32_t value = 0;
        if (body.empty()) {
            end = {DecodeStop::EmptyReference, open, {}};
            return out;
        }
        if (!TryParseInt32(body, value)) {
            end = {DecodeStop::NotAnInteger, open, body};
            return out;
        }
        *out++ = LowUnit(static_cast<std::uint32_t>(value));
        pos = close + RefClose.size();
    }
    end.position = pos;
    return out;
}

char16_t* DecodeScalar(std::u16string_view input, char16_t* out, DecodeEnd& end) {
    return DecodeInto(input, out, end, NoBlocks{});
}
#if ORLAVANE_DECODE_SSE2
char16_t* DecodeSse2(std::u16string_view input, char16_t* out, DecodeEnd& end) {
    return DecodeInto(input, out, end, Sse2Blocks{});
}
#endif
#if ORLAVANE_DECODE_AVX2
ORLAVANE_TARGET_AVX2 char16_t* DecodeAvx2(std::u16string_view input, char16_t* out, DecodeEnd& end) {
    return DecodeInto(input, out, end, Avx2Blocks{});
}
#endif

using DecodeFunction = char16_t* (*)(std::u16string_view, char16_t*, DecodeEnd&);

DecodeFunction DecodeFunctionFor(detail::DecodePath path) {
    switch (path) {
#if ORLAVANE_DECODE_AVX2
        case detail::DecodePath::Avx2:
            return DecodeAvx2;
#endif
#if ORLAVANE_DECODE_SSE2
        case detail::DecodePath::Sse2:
            return DecodeSse2;
#endif
        default:
            return DecodeScalar;
    }
}

DecodeOutcome Decode(DecodeFunction decode, std::u16string_view input) {
    // Every decoded unit used up at least "&#", one unit of body and ";", so this much room always
    // suffices; the text is cut to what was written.
    const std::size_t room = input.size() / (RefOpen.size() + 1 + RefClose.size());
    DecodeEnd end;
    std::u16string result;
    Overwrite(result, room,
              [&](char16_t* data) { return static_cast<std::size_t>(decode(input, data, end) - data); });
    switch (end.stop) {
        case DecodeStop::Complete:
            break;
        case DecodeStop::CloserFirst:
        case DecodeStop::EmptyReference:
            return std::nullopt;
        case DecodeStop::NotAnInteger:
            ThrowNotAnInteger(end.body);
    }
    return result;
}

}  // namespace

namespace detail {

const char* DecodePathName(DecodePath path) noexcept {
    switch (path) {
        case DecodePath::Scalar:
            return "Scalar";
        case DecodePath::Sse2:
            return "Sse2";
        case DecodePath::Avx2:
            return "Avx2";
    }
    return "?";
}

std::vector<DecodePath> AvailableDecodePaths() {
    std::vector<DecodePath> paths = {DecodePath::Scalar};
#if ORLAVANE_DECODE_SSE2
    paths.push_back(DecodePath::Sse2);
#endif
#if ORLAVANE_DECODE_AVX2
    if (__builtin_cpu_supports("avx2"))
        paths.push_back(DecodePath::Avx2);
#endif
    return paths;
}

DecodeOutcome DecodeReferencesOn(DecodePath path, std::u16string_view input) {
    return Decode(DecodeFunctionFor(path), input);
}

}  // namespace detail

std::size_t ReferenceLength(char16_t unit) noexcept {
    return RefOpen.size() + 1 + RefClose.size() + (unit >= 10 ? 1 : 0) + (unit >= 100 ? 1 : 0) +
           (unit >= 1000 ? 1 : 0) + (unit >= 10000 ? 1 : 0);
}

std::size_t EncodedLength(std::u16string_view input) noexcept {
    // Four units at least per reference, and one more for each threshold its value reaches.
    std::size_t total = input.size() * (RefOpen.size() + 1 + RefClose.size());
    std::size_t i = 0;
#if ORLAVANE_DECODE_SSE2
    // 16-bit lanes compare as signed numbers; flipping the top bit makes that order the unsigned one.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i thresholds[4] = {
        _mm_set1_epi16(static_cast<short>(9 ^ 0x8000)), _mm_set1_epi16(static_cast<short>(99 ^ 0x8000)),
        _mm_set1_epi16(static_cast<short>(999 ^ 0x8000)), _mm_set1_epi16(static_cast<short>(9999 ^ 0x8000))};
    // Each lane gains at most 4 per 8 units, so 8,000 rounds stay within a signed 16-bit lane.
    constexpr std::size_t kRounds = 8000;
    while (input.size() - i >= 8) {
        const std::size_t rounds = std::min(kRounds, (input.size() - i) / 8);
        __m128i extra = _mm_setzero_si128();
        for (std::size_t r = 0; r < rounds; ++r, i += 8) {
            const __m128i units =
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + i)), flip);
            for (const __m128i& threshold : thresholds)
                extra = _mm_sub_epi16(extra, _mm_cmpgt_epi16(units, threshold));
        }
        __m128i sums = _mm_madd_epi16(extra, _mm_set1_epi16(1));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
        sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
        total += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums));
    }
#endif
    for (; i < input.size(); ++i)
        total += ReferenceLength(input[i]) - (RefOpen.size() + 1 + RefClose.size());
    return total;
}

char16_t* EncodeReferencesTo(std::u16string_view input, char16_t* out) noexcept {
    if (input.empty())
        return out;
    const EncodeTable& table = Encodings();
    const std::size_t last = input.size() - 1;
    // Every reference but the last is copied as a whole table row: a row's unused tail is at most four
    // units, and the next reference, at least four units long, writes over it.
    for (std::size_t i = 0; i < last; ++i) {
        const char16_t unit = input[i];
        std::memcpy(out, table.refs[unit].data(), kMaxRefLength * sizeof(char16_t));
        out += table.lengths[unit];
    }
    const char16_t unit = input[last];
    std::memcpy(out, table.refs[unit].data(), table.lengths[unit] * sizeof(char16_t));
    return out + table.lengths[unit];
}

std::u16string EncodeReferences(std::u16string_view input) {
    const std::size_t total = EncodedLength(input);
    std::u16string result;
    Overwrite(result, total, [&](char16_t* data) {
        EncodeReferencesTo(input, data);
        return total;
    });
    return result;
}

DecodeOutcome DecodeReferences(std::u16string_view input) {
    static const DecodeFunction decode = DecodeFunctionFor(detail::AvailableDecodePaths().back());
    return Decode(decode, input);
}

char16_t* DecodeReferencesTo(std::u16string_view input, char16_t* out, DecodeStatus& status) noexcept {
    static const DecodeFunction decode = DecodeFunctionFor(detail::AvailableDecodePaths().back());
    return decode(input, out, status);
}

DecodeStatus TryDecodeReferences(std::u16string_view input, std::u16string& out) {
    static const DecodeFunction decode = DecodeFunctionFor(detail::AvailableDecodePaths().back());
    DecodeStatus status;
    Overwrite(out, DecodedCapacity(input.size()),
              [&](char16_t* data) { return static_cast<std::size_t>(decode(input, data, status) - data); });
    return status;
}

std::u16string NotAnIntegerMessage(std::u16string_view body) {
    std::u16string message;
    message.reserve(body.size() + 34);
    message.append(u"''").append(body).append(u"'' is not a valid integer value");
    return message;
}

std::u16string ExtractBetween(std::u16string& source, std::u16string_view opener,
                              std::u16string_view closer) {
    if (source.empty())
        return std::u16string(EmptyText);
    std::size_t start = 0;
    if (!opener.empty()) {
        start = source.find(opener);
        if (start == std::u16string::npos)
            return std::u16string(EmptyText);
    }
    source.erase(0, start + opener.size());
    std::size_t end = source.size();
    if (!closer.empty()) {
        end = source.find(closer);
        if (end == std::u16string::npos)
            return std::u16string(EmptyText);
    }
    std::u16string between = source.substr(0, end);
    source.erase(0, end + closer.size());
    return between;
}

std::int32_t ParseInt32(std::u16string_view text) {
    std::int32_t value = 0;
    if (!TryParseInt32(text, value))
        ThrowNotAnInteger(text);
    return value;
}

}  // namespace conversion
