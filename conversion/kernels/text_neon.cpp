// The text kernels on NEON's 16-byte vectors (Advanced SIMD, part of every AArch64 processor, and of
// its baseline: no flags of its own). NEON has no byte mask of a compare, so each kernel makes one
// from lane weights summed across the vector.
#include <arm_neon.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "conversion/kernels/kernels.h"

namespace conversion::detail {

namespace {

#include "conversion/generic/ascii_prefix.h"
#include "conversion/generic/break_search.h"
#include "conversion/generic/encoded_length.h"
#include "conversion/generic/utf8_windows.h"
#include "conversion/generic/utf8_writer.h"

// Bit k for each lane k of a byte compare (all ones or zeros).
inline std::uint32_t ByteBits(uint8x16_t lanes) {
    // Each lane of an 8-byte half has its own power of two, so the sum of the set lanes is itself
    // the mask. It is at most 255 and fits the 8-bit result of vaddv_u8; sixteen lanes in one sum
    // would not, hence the two halves. Lanes 0, 3 and 9 set give 9 and 2, joined as 0x209.
    static constexpr std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weighted = vandq_u8(lanes, vld1q_u8(kWeights));
    return static_cast<std::uint32_t>(vaddv_u8(vget_low_u8(weighted))) |
           (static_cast<std::uint32_t>(vaddv_u8(vget_high_u8(weighted))) << 8);
}

// Bit k for each lane k of a 16-bit compare.
inline std::uint32_t UnitBits(uint16x8_t lanes) {
    // Narrowing keeps the low byte of each lane, which stands for the whole lane only because a
    // compare leaves all ones or all zeros. Any other vector would give a wrong mask.
    static constexpr std::uint8_t kWeights[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    return vaddv_u8(vand_u8(vmovn_u16(lanes), vld1_u8(kWeights)));
}

// Bytes compared as unsigned, so each class is one compare or two.
struct Neon {
    // Reads 32 bytes from p; byte k answers to bit k of each mask.
    static Masks Classify(const unsigned char* p) {
        Masks m{};
        for (int half = 0; half < 2; ++half) {
            const uint8x16_t v = vld1q_u8(p + 16 * half);
            // ByteBits fills 16 bits, so the second vector's go above the first's, and the masks
            // are gathered with |= from zero.
            auto bits = [&](uint8x16_t test) { return ByteBits(test) << (16 * half); };
            auto below = [&](int bound) { return vcltq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(bound))); };
            auto equal = [&](int value) { return vceqq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(value))); };
            // ASCII bytes also pass each `below` test, since 0x41 is less than 0xc0; the AND with
            // `high` leaves just 80 up to the bound.
            const uint8x16_t high = vcgeq_u8(v, vdupq_n_u8(0x80));
            m.high |= bits(high);
            m.continuation |= bits(vandq_u8(high, below(0xc0)));
            m.belowA0 |= bits(vandq_u8(high, below(0xa0)));
            m.below90 |= bits(vandq_u8(high, below(0x90)));
            m.three |= bits(vandq_u8(vcgeq_u8(v, vdupq_n_u8(0xe0)), below(0xf0)));
            m.four |= bits(vandq_u8(vcgeq_u8(v, vdupq_n_u8(0xf0)), below(0xf5)));
            // C0, C1 and F5..FF occur nowhere in well-formed UTF-8.
            m.special |= bits(vorrq_u8(vcgeq_u8(v, vdupq_n_u8(0xf5)), vorrq_u8(equal(0xc0), equal(0xc1))));
            // After these four leads UTF-8 narrows the second byte: A0..BF after E0, 80..9F after
            // ED, 90..BF after F0 and 80..8F after F4. The belowA0 and below90 masks split the
            // continuation bytes at those bounds.
            m.e0 |= bits(equal(0xe0));
            m.ed |= bits(equal(0xed));
            m.f0 |= bits(equal(0xf0));
            m.f4 |= bits(equal(0xf4));
        }
        return m;
    }

    // Eight positions at a time in 16-bit lanes, from the lead and the two bytes after it, moved
    // together by the table lookup their eight bits of `keep` choose.
    static std::size_t Compact(const unsigned char* p, std::uint32_t keep, std::uint32_t pairs,
                               std::uint16_t* units) {
        static constexpr std::uint16_t kLaneBits[8] = {1, 2, 4, 8, 16, 32, 64, 128};
        const uint16x8_t laneBits = vld1q_u16(kLaneBits);
        const uint16x8_t six = vdupq_n_u16(0x3f);
        std::size_t n = 0;
        // Four parts of eight cover the 32 positions. A unit is made at each position, even one
        // inside a sequence, and `keep` decides which stay.
        for (int part = 0; part < 4; ++part) {
            const unsigned char* q = p + 8 * part;
            const uint16x8_t b0 = vmovl_u8(vld1_u8(q));
            const uint16x8_t tail1 = vandq_u16(vmovl_u8(vld1_u8(q + 1)), six);
            // In the last part this load ends at p[33], so 34 bytes must be readable, two past the
            // window.
            const uint16x8_t tail2 = vandq_u16(vmovl_u8(vld1_u8(q + 2)), six);
            // C3 A9 gives 3 << 6 | 0x29 = U+00E9.
            const uint16x8_t two = vorrq_u16(vshlq_n_u16(vandq_u16(b0, vdupq_n_u16(0x1f)), 6), tail1);
            // Shifted by 12 in a 16-bit lane, the lead keeps exactly its four payload bits.
            const uint16x8_t three = vorrq_u16(vorrq_u16(vshlq_n_u16(b0, 12), vshlq_n_u16(tail1, 6)), tail2);
            // The high surrogate of a four-byte sequence. 0xd7c0 is 0xd800 less 0x40, which takes
            // the 0x10000 off the code point in the same step; it has to be an addition, since the
            // sum carries. F0 9F 98 80 gives 0x7d here, and so 0xd83d.
            const uint16x8_t high = vaddq_u16(
                vdupq_n_u16(0xd7c0),
                vorrq_u16(vorrq_u16(vshlq_n_u16(vandq_u16(b0, vdupq_n_u16(7)), 8), vshlq_n_u16(tail1, 2)),
                          vshrq_n_u16(tail2, 4)));
            // The low surrogate is made at the sequence's second byte, where the two bytes that
            // follow are the third and fourth. At the 9F of F0 9F 98 80 they give 8 << 6 | 0, and
            // so 0xde00.
            const uint16x8_t low = vorrq_u16(
                vdupq_n_u16(0xdc00), vorrq_u16(vshlq_n_u16(vandq_u16(tail1, vdupq_n_u16(0x0f)), 6), tail2));
            // Spreads eight bits of `pairs` over the lanes: a lane becomes all ones if its own bit
            // is set.
            const uint16x8_t isLow =
                vtstq_u16(vdupq_n_u16(static_cast<std::uint16_t>((pairs >> (8 * part)) & 0xffu)), laneBits);
            // Each later choice overrides the ones before, so the bounds must run downwards.
            // `isLow` comes last because its lane holds a continuation byte, which is below 0xe0
            // and would otherwise take `two`.
            uint16x8_t unit = vbslq_u16(vcltq_u16(b0, vdupq_n_u16(0xf0)), three, high);
            unit = vbslq_u16(vcltq_u16(b0, vdupq_n_u16(0xe0)), two, unit);
            unit = vbslq_u16(vcltq_u16(b0, vdupq_n_u16(0x80)), b0, unit);
            unit = vbslq_u16(isLow, low, unit);
            const unsigned bits = (keep >> (8 * part)) & 0xffu;
            const uint8x16_t moved =
                vqtbl1q_u8(vreinterpretq_u8_u16(unit), vld1q_u8(kCompaction.lanes[bits]));
            // All eight lanes are stored whatever the number kept, and the next part writes over
            // the surplus. As n is at most 8 * part here, no store passes units[31]: room for 32
            // units is enough, but fewer would be overrun even when few are kept.
            vst1q_u8(reinterpret_cast<std::uint8_t*>(units + n), moved);
            n += static_cast<std::size_t>(__builtin_popcount(bits));
        }
        return n;
    }

    // Zero-extends 32 bytes to 32 units, which decodes them only if all are ASCII. A lead or
    // continuation byte would come out as a unit of its own.
    static void Widen(const unsigned char* p, std::uint16_t* units) {
        for (int half = 0; half < 2; ++half) {
            const uint8x16_t v = vld1q_u8(p + 16 * half);
            vst1q_u16(units + 16 * half, vmovl_u8(vget_low_u8(v)));
            vst1q_u16(units + 16 * half + 8, vmovl_high_u8(v));
        }
    }
};

// Sixteen units a block in two vectors: each unit's bytes made in a 32-bit lane, four to a vector,
// and moved together by a table lookup.
struct NeonWriter {
    static constexpr std::size_t kUnits = 16;

    // Bit k of each mask is for unit p[k]. vtstq_u16 sets a lane that shares any bit with the
    // constant, so 0xff80 finds units from U+0080 and 0xf800 those from U+0800.
    static UnitMasks Classify(const char16_t* p) {
        const uint16x8_t a = vld1q_u16(reinterpret_cast<const std::uint16_t*>(p));
        const uint16x8_t b = vld1q_u16(reinterpret_cast<const std::uint16_t*>(p + 8));
        auto bits = [](uint16x8_t x, uint16x8_t y) {
            return std::uint64_t{UnitBits(x) | (UnitBits(y) << 8)};
        };
        UnitMasks m{};
        const uint16x8_t ascii = vdupq_n_u16(0xff80);
        m.nonAscii = bits(vtstq_u16(a, ascii), vtstq_u16(b, ascii));
        // With no unit from U+0080 the other three masks must be zero as well, and they already
        // are.
        if (m.nonAscii == 0)
            return m;
        const uint16x8_t wide = vdupq_n_u16(0xf800);
        m.wide = bits(vtstq_u16(a, wide), vtstq_u16(b, wide));
        // The top six bits tell the surrogates apart: 0xd800 for a high one, 0xdc00 for a low one.
        // Both are also in `wide`.
        const uint16x8_t top = vdupq_n_u16(0xfc00);
        m.high = bits(vceqq_u16(vandq_u16(a, top), vdupq_n_u16(0xd800)),
                      vceqq_u16(vandq_u16(b, top), vdupq_n_u16(0xd800)));
        m.low = bits(vceqq_u16(vandq_u16(a, top), vdupq_n_u16(0xdc00)),
                     vceqq_u16(vandq_u16(b, top), vdupq_n_u16(0xdc00)));
        return m;
    }

    // Narrowing drops each unit's upper byte, so this holds only for a block whose nonAscii mask
    // is zero: U+0141 would be written as 0x41.
    static char* WriteAscii(const char16_t* p, char* out) {
        const uint16x8_t a = vld1q_u16(reinterpret_cast<const std::uint16_t*>(p));
        const uint16x8_t b = vld1q_u16(reinterpret_cast<const std::uint16_t*>(p + 8));
        vst1q_u8(reinterpret_cast<std::uint8_t*>(out), vcombine_u8(vmovn_u16(a), vmovn_u16(b)));
        return out + kUnits;
    }

    // The bytes of four units, as Utf8Lane makes them.
    static uint32x4_t Lanes(uint32x4_t u, uint32x4_t next) {
        const uint32x4_t six = vdupq_n_u32(0x3f);
        const uint32x4_t mark = vdupq_n_u32(0x80);
        const uint32x4_t tail = vorrq_u32(mark, vandq_u32(u, six));
        const uint32x4_t middle = vorrq_u32(mark, vandq_u32(vshrq_n_u32(u, 6), six));
        // The first byte goes in the lowest bits of the lane, so that it comes first in memory.
        // U+00E9 gives 0xa9c3, stored as C3 A9.
        const uint32x4_t two =
            vorrq_u32(vorrq_u32(vdupq_n_u32(0xc0), vshrq_n_u32(u, 6)), vshlq_n_u32(tail, 8));
        const uint32x4_t three =
            vorrq_u32(vorrq_u32(vorrq_u32(vdupq_n_u32(0xe0), vshrq_n_u32(u, 12)), vshlq_n_u32(middle, 8)),
                      vshlq_n_u32(tail, 16));
        // A surrogate pair's four bytes are split three and one: the high unit's lane makes the
        // first three, the low unit's lane the last, as `tail`. Adding 0x40 puts back the 0x10000
        // that UTF-16 takes off. D83D gives 0x7d, hence F0 and 9F.
        const uint32x4_t top = vaddq_u32(vandq_u32(u, vdupq_n_u32(0x3ff)), vdupq_n_u32(0x40));
        const uint32x4_t first = vorrq_u32(vdupq_n_u32(0xf0), vshrq_n_u32(top, 8));
        const uint32x4_t second = vorrq_u32(mark, vandq_u32(vshrq_n_u32(top, 2), six));
        // The third byte straddles the pair: two bits from the high unit, four from `next`. For
        // D83D DE00 that is 0x80 | 0x10 | 8 = 0x98. `next` matters in no other case.
        const uint32x4_t third = vorrq_u32(vorrq_u32(mark, vshlq_n_u32(vandq_u32(top, vdupq_n_u32(3)), 4)),
                                           vandq_u32(vshrq_n_u32(next, 6), vdupq_n_u32(0x0f)));
        const uint32x4_t high = vorrq_u32(vorrq_u32(first, vshlq_n_u32(second, 8)), vshlq_n_u32(third, 16));
        const uint32x4_t surrogateBits = vandq_u32(u, vdupq_n_u32(0xfc00));
        uint32x4_t lanes = vbslq_u32(vceqq_u32(surrogateBits, vdupq_n_u32(0xd800)), high, three);
        lanes = vbslq_u32(vceqq_u32(surrogateBits, vdupq_n_u32(0xdc00)), tail, lanes);
        // These two tests come after the surrogate ones and in falling order, as a unit below 0x80
        // is below 0x800 too.
        lanes = vbslq_u32(vcltq_u32(u, vdupq_n_u32(0x800)), two, lanes);
        return vbslq_u32(vcltq_u32(u, vdupq_n_u32(0x80)), u, lanes);
    }

    static char* WriteBlock(const char16_t* p, const UnitMasks& m, char* out) {
        // A lane's length less one: one more from U+0080, another from U+0800, none for a low surrogate.
        const auto more = static_cast<unsigned>(m.nonAscii & ~m.low);
        // Bit 1 of the length less one, as `bit0` is bit 0: a unit from U+0800 has 2 (binary 10),
        // one from U+0080 has 1. A high surrogate counts as 2, which matches its three bytes.
        const auto most = static_cast<unsigned>(m.wide & ~m.low);
        const unsigned bit0 = more & ~most;
        for (unsigned half = 0; half < 2; ++half) {
            const uint16x8_t u = vld1q_u16(reinterpret_cast<const std::uint16_t*>(p + 8 * half));
            // Each unit's successor, so the second half reads p[16], one unit past the block.
            const uint16x8_t next = vld1q_u16(reinterpret_cast<const std::uint16_t*>(p + 8 * half + 1));
            for (unsigned quarter = 0; quarter < 2; ++quarter) {
                const uint32x4_t lanes =
                    quarter == 0 ? Lanes(vmovl_u16(vget_low_u16(u)), vmovl_u16(vget_low_u16(next)))
                                 : Lanes(vmovl_high_u16(u), vmovl_high_u16(next));
                const unsigned shift = 8 * half + 4 * quarter;
                // One key holds the length bits of four lanes and picks both the shuffle that
                // closes the gaps and the bytes to advance.
                const unsigned key =
                    kSpread[(bit0 >> shift) & 0xfu] | (unsigned{kSpread[(most >> shift) & 0xfu]} << 1);
                const uint8x16_t moved =
                    vqtbl1q_u8(vreinterpretq_u8_u32(lanes), vld1q_u8(kGather.shuffle[key]));
                // Four lanes give at most 12 bytes but 16 are stored. The last store may start 36
                // bytes in, so `out` needs room for 52.
                vst1q_u8(reinterpret_cast<std::uint8_t*>(out), moved);
                out += kGather.length[key];
            }
        }
        return out;
    }
};

// Looks for CR, LF, U+2029 and the pair U+FDD0 and U+FDD1, with bit k for unit k.
struct NeonBreaks {
    static constexpr std::size_t kUnits = 16;
    static std::uint64_t Breaks(const char16_t* p) {
        auto lanes = [](uint16x8_t v) {
            const uint16x8_t cr = vceqq_u16(v, vdupq_n_u16(u'\r'));
            const uint16x8_t lf = vceqq_u16(v, vdupq_n_u16(u'\n'));
            const uint16x8_t ps = vceqq_u16(v, vdupq_n_u16(0x2029));
            // Clearing the lowest bit lets one compare match both U+FDD0 and U+FDD1.
            const uint16x8_t fdd = vceqq_u16(vandq_u16(v, vdupq_n_u16(0xfffe)), vdupq_n_u16(0xfdd0));
            return vorrq_u16(vorrq_u16(cr, lf), vorrq_u16(ps, fdd));
        };
        const uint16x8_t a = lanes(vld1q_u16(reinterpret_cast<const std::uint16_t*>(p)));
        const uint16x8_t b = lanes(vld1q_u16(reinterpret_cast<const std::uint16_t*>(p + 8)));
        // One maximum over both vectors settles a block with no match before any mask is built.
        if (vmaxvq_u16(vorrq_u16(a, b)) == 0)
            return 0;
        return UnitBits(a) | (UnitBits(b) << 8);
    }
};

struct NeonAscii {
    static constexpr std::size_t kBytes = 64;
    static std::uint64_t HighBytes(const unsigned char* p) {
        uint8x16_t v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = vld1q_u8(p + 16 * k);
        // The OR of the four vectors has a top bit in some lane exactly when one of the 64 bytes
        // has, so a single maximum decides for all.
        if (vmaxvq_u8(vorrq_u8(vorrq_u8(v[0], v[1]), vorrq_u8(v[2], v[3]))) < 0x80)
            return 0;
        std::uint64_t high = 0;
        for (int k = 0; k < 4; ++k)
            high |= std::uint64_t{ByteBits(vcgeq_u8(v[k], vdupq_n_u8(0x80)))} << (16 * k);
        return high;
    }
};

struct NeonLength {
    // Adds up the decimal digits each unit has beyond its first: 8364 passes 10, 100 and 1000 and
    // counts 3. It moves i on in steps of eight and leaves fewer than eight units to the caller. i
    // must not exceed size, or the unsigned difference wraps.
    static std::size_t ExtraDigits(const char16_t* text, std::size_t size, std::size_t& i) {
        // A compare gives all ones, -1, in each lane that reaches the threshold; 8,000 rounds of at
        // most 4 a lane stay within 16 bits.
        const uint16x8_t thresholds[4] = {vdupq_n_u16(10), vdupq_n_u16(100), vdupq_n_u16(1000),
                                          vdupq_n_u16(10000)};
        constexpr std::size_t kRounds = 8000;
        std::size_t total = 0;
        while (size - i >= 8) {
            const std::size_t rounds = kRounds < (size - i) / 8 ? kRounds : (size - i) / 8;
            uint16x8_t extra = vdupq_n_u16(0);
            for (std::size_t r = 0; r < rounds; ++r, i += 8) {
                const uint16x8_t units = vld1q_u16(reinterpret_cast<const std::uint16_t*>(text + i));
                for (const uint16x8_t& threshold : thresholds)
                    extra = vsubq_u16(extra, vcgeq_u16(units, threshold));
            }
            // Eight lanes of up to 32,000 can reach 256,000, so the sum has to be the widening
            // one.
            total += vaddlvq_u16(extra);
        }
        return total;
    }
};

}  // namespace

// The generic templates are included inside the unnamed namespace, so this file has its own
// instances of them, and only these five functions can be linked to from outside.
char* ReadUtf8Neon(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                   const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) noexcept {
    return ReadUtf8Windows<Neon>(bytes, size, used, out, rows, lengths, pairs);
}

char* WriteUtf8Neon(const char16_t* units, std::size_t count, std::size_t& used, char* out) noexcept {
    return WriteUtf8Units<NeonWriter>(units, count, used, out);
}

std::size_t NextBreakNeon(const char16_t* text, std::size_t size, std::size_t from) noexcept {
    return FindNextBreak<NeonBreaks>(text, size, from);
}

std::size_t AsciiPrefixNeon(const unsigned char* bytes, std::size_t size) noexcept {
    return FindAsciiPrefix<NeonAscii>(bytes, size);
}

// NeonLength takes the whole groups of eight units, and the loop in CountEncodedLength the rest.
std::size_t EncodedLengthNeon(const char16_t* text, std::size_t size) noexcept {
    return CountEncodedLength<NeonLength>(text, size);
}

}  // namespace conversion::detail
