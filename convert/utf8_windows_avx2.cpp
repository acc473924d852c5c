// The window kernel on one 32-byte AVX2 vector, compiled for AVX2 alone and run only where
// the processor says it has it.
#include <immintrin.h>

#include <bit>
#include <cstring>

#include "convert/utf8_windows.h"

namespace convert::detail {

namespace {

#include "convert/utf8_windows_generic.h"

// For each set of eight lead bits, the shuffle that gathers those 16-bit lanes at the front.
struct Compaction {
    unsigned char lanes[256][16];
};
// Built at compile time, two shuffle indices per 16-bit lane. For bits 00000101, lanes 0 and 2 are
// kept, so the row starts 0, 1, 4, 5 and the rest is padding.
constexpr Compaction kCompaction = [] {
    Compaction table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        unsigned n = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((bits >> lane & 1u) != 0) {
                table.lanes[bits][2 * n] = static_cast<unsigned char>(2 * lane);
                table.lanes[bits][2 * n + 1] = static_cast<unsigned char>(2 * lane + 1);
                ++n;
            }
        }
        // An index with its top bit set makes the shuffle write a zero byte, so the lanes past the
        // kept ones come out as 0.
        for (; n < 8; ++n) {
            table.lanes[bits][2 * n] = 0x80;
            table.lanes[bits][2 * n + 1] = 0x80;
        }
    }
    return table;
}();

// Bytes compared as signed: 80..BF are -128..-65, so "a continuation" is "less than -64".
struct Avx2 {
    static Masks Classify(const unsigned char* p) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        // movemask collects the top bit of each byte, bit k for p[k]. That is why `high` needs no
        // compare: the top bit of the input is already the answer.
        auto all = [&](__m256i test) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(test)); };
        Masks m;
        m.high = all(v);
        m.continuation = all(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), v));
        m.belowA0 = all(_mm256_cmpgt_epi8(_mm256_set1_epi8(-96), v));
        m.three = all(_mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(-16)), _mm256_set1_epi8(-32)));
        // F0..F4 are -16..-12 as signed bytes, so both bounds are exclusive: above -17 and below
        // -11.
        m.four = all(_mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(-17)),
                                      _mm256_cmpgt_epi8(_mm256_set1_epi8(-11), v)));
        m.f0 = all(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-16)));
        m.f4 = all(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(-12)));
        m.below90 = all(_mm256_cmpgt_epi8(_mm256_set1_epi8(-112), v));
        // The first test finds F5..FF, which are -11..-1. The second clears the lowest bit, so
        // that C0 and C1 both compare equal to C0.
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
        auto widen = [&](int at) {
            return _mm256_cvtepu8_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half + at)));
        };
        const __m256i b0 = widen(0);
        const __m256i six = _mm256_set1_epi16(0x3f);
        const __m256i tail1 = _mm256_and_si256(widen(1), six);
        const __m256i tail2 = _mm256_and_si256(widen(2), six);
        const __m256i two =
            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(0x1f)), 6), tail1);
        // Shifted by 12 in a 16-bit lane, the lead keeps exactly its four payload bits.
        const __m256i three =
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(b0, 12), _mm256_slli_epi16(tail1, 6)), tail2);
        // The lead of a four-byte sequence becomes the high surrogate. For F4 8F BF BF this is
        // 0xd7c0 + (0x400 | 0x3c | 3) = 0xdbff. It has to be an addition, as the base and the
        // payload share bits.
        const __m256i high = _mm256_add_epi16(
            _mm256_set1_epi16(static_cast<short>(0xd7c0)),
            _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, _mm256_set1_epi16(7)), 8),
                                            _mm256_slli_epi16(tail1, 2)),
                            _mm256_srli_epi16(tail2, 4)));
        // Used at the second byte of that sequence, where tail1 and tail2 are its third and fourth
        // bytes: 0xdc00 | 0xf << 6 | 0x3f = 0xdfff.
        const __m256i low = _mm256_or_si256(
            _mm256_set1_epi16(static_cast<short>(0xdc00)),
            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(tail1, _mm256_set1_epi16(0x0f)), 6), tail2));
        // Turns 16 bits of `pairs` into lane masks: each lane gets all 16 bits, keeps its own and
        // compares. Bit 17 of `pairs`, for example, is bit 1 of the second half and fills lane 1.
        const __m256i laneBits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096,
                                                   8192, 16384, static_cast<short>(32768));
        const __m256i isLow = _mm256_cmpeq_epi16(
            _mm256_and_si256(_mm256_set1_epi16(static_cast<short>((pairs >> (16 * half)) & 0xffffu)),
                             laneBits),
            laneBits);
        const __m256i isOne = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), b0);
        const __m256i isTwo = _mm256_cmpgt_epi16(_mm256_set1_epi16(0xe0), b0);
        const __m256i isThree = _mm256_cmpgt_epi16(_mm256_set1_epi16(0xf0), b0);
        // The order matters, because each test is only an upper bound: isThree also holds for
        // two-byte leads and ASCII, so the narrower tests must overwrite it later. `low` comes
        // last, since its lane holds a continuation byte, which isTwo has already claimed.
        __m256i unit = _mm256_blendv_epi8(high, three, isThree);
        unit = _mm256_blendv_epi8(unit, two, isTwo);
        unit = _mm256_blendv_epi8(unit, b0, isOne);
        return _mm256_blendv_epi8(unit, low, isLow);
    }

    // Eight lanes at a time, moved together by a shuffle chosen by their eight bits of `keep`.
    static std::size_t Compact(const unsigned char* p, std::uint32_t keep, std::uint32_t pairs,
                               std::uint16_t* units) {
        std::size_t n = 0;
        for (int half = 0; half < 2; ++half) {
            const __m256i unit = DecodeHalf(p, half, pairs);
            for (int quarter = 0; quarter < 2; ++quarter) {
                // Quarters are taken in rising order, so the kept units stay in text order.
                const auto bits = (keep >> (16 * half + 8 * quarter)) & 0xffu;
                const __m128i lanes =
                    quarter == 0 ? _mm256_castsi256_si128(unit) : _mm256_extracti128_si256(unit, 1);
                const __m128i moved = _mm_shuffle_epi8(
                    lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCompaction.lanes[bits])));
                // Stores all eight lanes, but n moves on by the kept ones only, so the next store
                // overwrites the padding. Before the last store n is at most 24, so 32 units of
                // room are enough, though up to seven past the returned count may be overwritten.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(units + n), moved);
                n += static_cast<std::size_t>(__builtin_popcount(bits));
            }
        }
        return n;
    }

    // Zero extension equals decoding for ASCII bytes only, and all 32 units are written.
    static void Widen(const unsigned char* p, std::uint16_t* units) {
        for (int half = 0; half < 2; ++half) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(units + 16 * half), _mm256_cvtepu8_epi16(v));
        }
    }
};

}  // namespace

// ChooseEncodeWindows hands this out after RunsAvx2 has said yes. A direct call on a processor
// without AVX2 would hit an illegal instruction.
char* EncodeWindowsAvx2(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                        const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) {
    return EncodeWindowsGeneric<Avx2>(bytes, size, used, out, rows, lengths, pairs);
}

}  // namespace convert::detail
