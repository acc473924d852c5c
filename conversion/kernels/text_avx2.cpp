// The text kernels on 32-byte AVX2 vectors, compiled for AVX2 (with BMI1 and POPCNT) and run only
// where the processor says it has it.
#include <immintrin.h>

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

// Bytes compared as signed: 80..BF are -128..-65, so "a continuation" is "less than -64".
struct Avx2 {
    // Bit k of every mask stands for byte k. The narrow classes match the limits UTF-8 sets on a
    // second byte: A0..BF after E0, 80..9F after ED, 90..BF after F0 and 80..8F after F4, which
    // belowA0 and below90 can tell apart.
    static Masks Classify(const unsigned char* p) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        auto all = [&](__m256i test) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(test)); };
        Masks m;
        // The byte movemask collects top bits, so the raw vector gives the bytes from 80 up
        // without a compare.
        m.high = all(v);
        m.continuation = all(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v));
        m.belowA0 = all(_mm256_cmpgt_epi8(_mm256_set1_epi8(-96), v));
        m.three = all(_mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(-16)), _mm256_set1_epi8(-32)));
        // -17 is EF and -11 is F5, and both bounds are left out, so this takes F0..F4: F4 is -12
        // and passes, F5 does not.
        m.four = all(_mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(-17)),
                                      _mm256_cmpgt_epi8(_mm256_set1_epi8(-11), v)));
        m.f0 = all(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-16)));
        m.f4 = all(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-12)));
        m.below90 = all(_mm256_cmpgt_epi8(_mm256_set1_epi8(-112), v));
        // Bytes that no UTF-8 sequence may hold: F5..FF would lead past U+10FFFF, and C0 and C1
        // could only spell ASCII in two bytes. Clearing the lowest bit folds C0 and C1 into one
        // compare.
        m.special = all(_mm256_or_si256(
            _mm256_cmpgt_epi8(v, _mm256_set1_epi8(-12)),
            _mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(-2)), _mm256_set1_epi8(-64))));
        m.e0 = all(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-32)));
        m.ed = all(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-19)));
        // The test for F5..FF takes every ASCII byte too.
        m.special &= m.high;
        return m;
    }

    // Sixteen positions in 16-bit lanes, from the lead and the two bytes after it.
    static __m256i DecodeHalf(const unsigned char* p, int half, std::uint32_t pairs) {
        // Lane k of widen(1) and widen(2) holds the first and second byte after position k. The
        // second half reads up to p[33], so 34 bytes must be readable, two more than the 32
        // positions decoded.
        auto widen = [&](int at) {
            return _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half + at)));
        };
        // Each position is decoded as if a sequence started there, in every form, and the blends
        // at the end pick one. A position that starts nothing gets a meaningless unit, so its bit
        // in Compact's `keep` has to be clear.
        const __m256i b0 = widen(0);
        const __m256i six = _mm256_set1_epi16(0x3f);
        const __m256i tail1 = _mm256_and_si256(widen(1), six);
        const __m256i tail2 = _mm256_and_si256(widen(2), six);
        // C3 A9 gives 3 << 6 = C0, joined with 29: U+00E9.
        const __m256i two =
            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1f)), 6), tail1);
        // Shifted by 12 in a 16-bit lane, the lead keeps exactly its four payload bits.
        const __m256i three =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(tail1, 6)), tail2);
        // The high surrogate, made in the lead's lane. D7C0 is D800 less 40, which takes off the
        // 10000 that UTF-16 subtracts, shifted right by ten like the rest. F0 9F 98 80 gives 0 |
        // 7C | 1 = 7D, and D7C0 + 7D = D83D.
        const __m256i high = _mm256_add_epi16(
            _mm256_set1_epi16(static_cast<short>(0xd7c0)),
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(7)), 8),
                                            _mm256_slli_epi16(tail1, 2)),
                            _mm256_srli_epi16(tail2, 4)));
        // The low surrogate, made one lane after the lead, where tail1 and tail2 come from the
        // third and fourth bytes. In F0 9F 98 80 the lane of 9F sees 98 and 80: 8 << 6 = 200,
        // which gives DE00. So `pairs` must mark the second byte of a four-byte sequence, and
        // `keep` both of its first two.
        const __m256i low = _mm256_or_si256(
            _mm256_set1_epi16(static_cast<short>(0xdc00)),
            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(tail1, _mm256_set1_epi16(0x0f)), 6), tail2));
        const __m256i laneBits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096,
                                                   8192, 16384, static_cast<short>(32768));
        // Each lane gets all 16 bits of its half, keeps its own one and compares it for equality.
        // An equality test also works for lane 15, whose bit is negative as a short.
        const __m256i isLow = _mm256_cmpeq_epi16(
            _mm256_and_si256(_mm256_set1_epi16(static_cast<short>((pairs >> (16 * half)) & 0xffffu)),
                             laneBits),
            laneBits);
        // Widened bytes are 0..255, so signed compares order them correctly. The tests are nested,
        // a byte below 80 being below E0 and F0 as well, so the blends must run from the longest
        // form to the shortest.
        const __m256i isOne = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), b0);
        const __m256i isTwo = _mm256_cmpgt_epi16(_mm256_set1_epi16(0xe0), b0);
        const __m256i isThree = _mm256_cmpgt_epi16(_mm256_set1_epi16(0xf0), b0);
        __m256i unit = _mm256_blendv_epi8(high, three, isThree);
        unit = _mm256_blendv_epi8(unit, two, isTwo);
        unit = _mm256_blendv_epi8(unit, b0, isOne);
        // This blend has to come last: a low surrogate's lane sits on a continuation byte, 80..BF,
        // which the isTwo test has already taken for a two-byte form.
        return _mm256_blendv_epi8(unit, low, isLow);
    }

    // Eight lanes at a time, moved together by a shuffle chosen by their eight bits of `keep`.
    static std::size_t Compact(const unsigned char* p, std::uint32_t keep, std::uint32_t pairs,
                               std::uint16_t* units) {
        // Counts the units kept so far. Each of the four stores writes eight units and the last
        // may start at unit 24, so `units` needs room for 32 however few are kept.
        std::size_t n = 0;
        for (int half = 0; half < 2; ++half) {
            const __m256i unit = DecodeHalf(p, half, pairs);
            for (int quarter = 0; quarter < 2; ++quarter) {
                const auto bits = (keep >> (16 * half + 8 * quarter)) & 0xffu;
                const __m128i lanes =
                    quarter == 0 ? _mm256_castsi256_si128(unit) : _mm256_extracti128_si256(unit, 1);
                const __m128i moved = _mm_shuffle_epi8(
                    lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompaction.lanes[bits])));
                // The lanes after the kept ones are surplus, and the next store overwrites them.
                // With bits = 0x09, lanes 0 and 3 are kept and the next quarter starts two units
                // on.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(units + n), moved);
                n += static_cast<std::size_t>(__builtin_popcount(bits));
            }
        }
        return n;
    }

    // Gives every byte the unit of the same value, which decodes UTF-8 correctly for ASCII bytes
    // alone. It fills 32 units.
    static void Widen(const unsigned char* p, std::uint16_t* units) {
        for (int half = 0; half < 2; ++half) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(units + 16 * half), _mm256_cvtepu8_epi16(v));
        }
    }
};

// Sixteen units a block: each unit's bytes made in a 32-bit lane, eight lanes to a vector, and moved
// together four lanes at a time.
struct Avx2Writer {
    static constexpr std::size_t kUnits = 16;

    static UnitMasks Classify(const char16_t* p) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        // Both 128-bit halves go through a 128-bit pack, so bit k stands for unit k with no
        // reordering afterwards.
        auto bits = [](__m256i lanes) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(
                _mm_packs_epi16(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1)))));
        };
        const __m256i zero = _mm256_setzero_si256();
        UnitMasks m{};
        const __m256i ascii =
            _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xff80))), zero);
        m.nonAscii = bits(ascii) ^ 0xffffu;
        // An all-ASCII block needs no further masks; wide, high and low stay zero from the
        // initialiser.
        if (m.nonAscii == 0)
            return m;
        // Units from U+0800 up, surrogates included: those with any of their top five bits set.
        m.wide = bits(_mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xf800))),
                                         zero)) ^
                 0xffffu;
        const __m256i top = _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xfc00)));
        m.high = bits(_mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xd800))));
        m.low = bits(_mm256_cmpeq_epi16(top, _mm256_set1_epi16(static_cast<short>(0xdc00))));
        return m;
    }

    // Takes a block whose nonAscii mask is zero. The pack saturates, so a unit above FF would lose
    // its value, and one in 80..FF would come out as a lone byte instead of a sequence.
    static char* WriteAscii(const char16_t* p, char* out) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
        return out + kUnits;
    }

    // The bytes of eight units, as Utf8Lane makes them.
    static __m256i Lanes(const char16_t* p) {
        // Every lane is built in all forms, its first output byte lowest. With `next`, nine units
        // are read, so the second half of a block reaches p[16], one unit past the block, which
        // must be readable.
        const __m256i u = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m256i next = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)));
        const __m256i six = _mm256_set1_epi32(0x3f);
        const __m256i mark = _mm256_set1_epi32(0x80);
        const __m256i tail = _mm256_or_si256(mark, _mm256_and_si256(u, six));
        const __m256i middle = _mm256_or_si256(mark, _mm256_and_si256(_mm256_srli_epi32(u, 6), six));
        // U+00E9 gives C0 | 3 = C3, then 80 | 29 = A9.
        const __m256i two = _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(0xc0), _mm256_srli_epi32(u, 6)),
                                            _mm256_slli_epi32(tail, 8));
        // U+20AC gives E0 | 2 = E2, then 82 and AC.
        const __m256i three = _mm256_or_si256(
            _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(0xe0), _mm256_srli_epi32(u, 12)),
                            _mm256_slli_epi32(middle, 8)),
            _mm256_slli_epi32(tail, 16));
        // A surrogate pair is split 3 + 1: the high one's lane makes the first three bytes, the
        // low one's lane the fourth. Adding 40 puts back the 10000 that UTF-16 took off. For D83D
        // DE00, top is 3D + 40 = 7D, giving F0 and 9F; the third byte joins its last two bits with
        // four from DE00, giving 98.
        const __m256i top =
            _mm256_add_epi32(_mm256_and_si256(u, _mm256_set1_epi32(0x3ff)), _mm256_set1_epi32(0x40));
        const __m256i first = _mm256_or_si256(_mm256_set1_epi32(0xf0), _mm256_srli_epi32(top, 8));
        const __m256i second = _mm256_or_si256(mark, _mm256_and_si256(_mm256_srli_epi32(top, 2), six));
        const __m256i third = _mm256_or_si256(
            _mm256_or_si256(mark, _mm256_slli_epi32(_mm256_and_si256(top, _mm256_set1_epi32(3)), 4)),
            _mm256_and_si256(_mm256_srli_epi32(next, 6), _mm256_set1_epi32(0x0f)));
        const __m256i high = _mm256_or_si256(_mm256_or_si256(first, _mm256_slli_epi32(second, 8)),
                                             _mm256_slli_epi32(third, 16));
        const __m256i surrogateBits = _mm256_and_si256(u, _mm256_set1_epi32(0xfc00));
        const __m256i isHigh = _mm256_cmpeq_epi32(surrogateBits, _mm256_set1_epi32(0xd800));
        const __m256i isLow = _mm256_cmpeq_epi32(surrogateBits, _mm256_set1_epi32(0xdc00));
        const __m256i isOne = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x80), u);
        const __m256i isTwo = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x800), u);
        __m256i lanes = _mm256_blendv_epi8(three, high, isHigh);
        // A low surrogate writes its `tail` byte alone, 80 for DE00, which completes the sequence
        // begun in the lane before it. Both lanes rely on the surrogates being paired.
        lanes = _mm256_blendv_epi8(lanes, tail, isLow);
        lanes = _mm256_blendv_epi8(lanes, two, isTwo);
        return _mm256_blendv_epi8(lanes, u, isOne);
    }

    static char* WriteBlock(const char16_t* p, const UnitMasks& m, char* out) {
        // A lane's length less one: one more from U+0080, another from U+0800, none for a low surrogate.
        const auto more = static_cast<unsigned>(m.nonAscii & ~m.low);
        const auto most = static_cast<unsigned>(m.wide & ~m.low);
        // Lengths 1, 2 and 3 become (bit0, most) = (0, 0), (1, 0) and (0, 1), so `most` has to be
        // taken out of `more` for the two bits to read as the length less one.
        const unsigned bit0 = more & ~most;
        for (unsigned half = 0; half < 2; ++half) {
            const __m256i lanes = Lanes(p + 8 * half);
            for (unsigned quarter = 0; quarter < 2; ++quarter) {
                const unsigned shift = 8 * half + 4 * quarter;
                const unsigned key =
                    kSpread[(bit0 >> shift) & 0xfu] | (unsigned{kSpread[(most >> shift) & 0xfu]} << 1);
                const __m128i four =
                    quarter == 0 ? _mm256_castsi256_si128(lanes) : _mm256_extracti128_si256(lanes, 1);
                const __m128i moved = _mm_shuffle_epi8(
                    four, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGather.shuffle[key])));
                // Sixteen bytes are stored but at most twelve count, and the next store overwrites
                // the rest. The last one can start 36 bytes in, so `out` needs 52 bytes of room
                // for a block.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), moved);
                out += kGather.length[key];
            }
        }
        return out;
    }
};

// Marks CR, LF, U+2029, U+FDD0 and U+FDD1. The last two differ in their lowest bit, so clearing it
// finds both with one compare.
struct Avx2Breaks {
    static constexpr std::size_t kUnits = 32;
    static std::uint64_t Breaks(const char16_t* p) {
        auto lanes = [](__m256i v) {
            const __m256i cr = _mm256_cmpeq_epi16(v, _mm256_set1_epi16(u'\r'));
            const __m256i lf = _mm256_cmpeq_epi16(v, _mm256_set1_epi16(u'\n'));
            const __m256i ps = _mm256_cmpeq_epi16(v, _mm256_set1_epi16(0x2029));
            const __m256i fdd =
                _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xfffe))),
                                   _mm256_set1_epi16(static_cast<short>(0xfdd0)));
            return _mm256_or_si256(_mm256_or_si256(cr, lf), _mm256_or_si256(ps, fdd));
        };
        const __m256i a = lanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        const __m256i b = lanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)));
        // The pack works within each 128-bit half; putting the quarters back in order gives bit k for
        // unit k.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xd8);
        // The cast to 32 bits comes before the widening to 64; otherwise a break at unit 31 would
        // make the mask negative and set the upper 32 bits.
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(packed));
    }
};

// Bit k is set when byte k is 80 or above, so the lowest set bit is also the number of ASCII bytes
// that lead the block.
struct Avx2Ascii {
    static constexpr std::size_t kBytes = 64;
    static std::uint64_t HighBytes(const unsigned char* p) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        if (_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_set1_epi8(static_cast<char>(0x80))) != 0)
            return 0;
        // Both halves go through an unsigned 32-bit type first, or a high byte at position 31
        // would sign-extend over the upper half.
        return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(a))} |
               (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(b))} << 32);
    }
};

// Sums the decimal digits each unit needs beyond its first. 8364 passes 9, 99 and 999 and so
// counts 3. `i` moves on by whole blocks, leaving fewer than 16 units to the caller, and must not
// start above `size`.
struct Avx2Length {
    static std::size_t ExtraDigits(const char16_t* text, std::size_t size, std::size_t& i) {
        // Unsigned order from signed compares, as in the SSE2 kernel; 8,000 rounds of at most 4 a lane.
        const __m256i flip = _mm256_set1_epi16(static_cast<short>(0x8000));
        const __m256i thresholds[4] = {_mm256_set1_epi16(static_cast<short>(9 ^ 0x8000)),
                                       _mm256_set1_epi16(static_cast<short>(99 ^ 0x8000)),
                                       _mm256_set1_epi16(static_cast<short>(999 ^ 0x8000)),
                                       _mm256_set1_epi16(static_cast<short>(9999 ^ 0x8000))};
        constexpr std::size_t kRounds = 8000;
        std::size_t total = 0;
        while (size - i >= 16) {
            // The cap keeps a lane at 8,000 * 4 = 32,000 or less. The multiply-add below reads
            // lanes as signed, so 32,767 is the limit.
            const std::size_t rounds = kRounds < (size - i) / 16 ? kRounds : (size - i) / 16;
            __m256i extra = _mm256_setzero_si256();
            for (std::size_t r = 0; r < rounds; ++r, i += 16) {
                const __m256i units =
                    _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i)), flip);
                for (const __m256i& threshold : thresholds)
                    extra = _mm256_sub_epi16(extra, _mm256_cmpgt_epi16(units, threshold));
            }
            // Multiplying by one and adding neighbours widens the 16-bit counts to 32-bit sums,
            // since a full round's total, up to 512,000, does not fit in 16 bits.
            const __m256i pairs = _mm256_madd_epi16(extra, _mm256_set1_epi16(1));
            __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
            sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
            sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
            total += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums));
        }
        return total;
    }
};

}  // namespace

// The loop is a template included inside this file's anonymous namespace, as are the structs it is
// given. The copy built with AVX2 instructions is therefore private to this file, and the linker
// cannot share it with code that runs on processors without them. The same holds for the functions
// below.
char* ReadUtf8Avx2(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                   const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) noexcept {
    return ReadUtf8Windows<Avx2>(bytes, size, used, out, rows, lengths, pairs);
}

char* WriteUtf8Avx2(const char16_t* units, std::size_t count, std::size_t& used, char* out) noexcept {
    return WriteUtf8Units<Avx2Writer>(units, count, used, out);
}

std::size_t NextBreakAvx2(const char16_t* text, std::size_t size, std::size_t from) noexcept {
    return FindNextBreak<Avx2Breaks>(text, size, from);
}

std::size_t AsciiPrefixAvx2(const unsigned char* bytes, std::size_t size) noexcept {
    return FindAsciiPrefix<Avx2Ascii>(bytes, size);
}

std::size_t EncodedLengthAvx2(const char16_t* text, std::size_t size) noexcept {
    return CountEncodedLength<Avx2Length>(text, size);
}

}  // namespace conversion::detail
