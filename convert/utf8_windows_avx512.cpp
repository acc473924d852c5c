// The window kernel on AVX-512: compares that give their masks directly, and the code units of a
// half window gathered by one compress instruction. Compiled for AVX-512 (BW, VL, VBMI2) alone and
// run only where the processor says it has them.
#include <immintrin.h>

#include <bit>
#include <cstring>

#include "convert/utf8_windows.h"

namespace convert::detail {

namespace {

#include "convert/utf8_windows_generic.h"

// Bytes compared as unsigned, so each class is one compare or two.
struct Avx512 {
    // Bit i of each mask answers for p[i]. Classes are cut out of nested bounds: 0xe4 is in upToEf
    // but not in upToDf, so it lands in three.
    static Masks Classify(const unsigned char* p) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        auto below = [&](int bound) {
            return static_cast<std::uint32_t>(
                _mm256_cmplt_epu8_mask(v, _mm256_set1_epi8(static_cast<char>(bound))));
        };
        auto equal = [&](int value) {
            return static_cast<std::uint32_t>(
                _mm256_cmpeq_epi8_mask(v, _mm256_set1_epi8(static_cast<char>(value))));
        };
        const std::uint32_t ascii = below(0x80);
        const std::uint32_t upToBf = below(0xc0);
        const std::uint32_t upToDf = below(0xe0);
        const std::uint32_t upToEf = below(0xf0);
        const std::uint32_t upToF4 = below(0xf5);
        Masks m;
        m.high = ~ascii;
        m.continuation = upToBf & ~ascii;
        m.belowA0 = below(0xa0) & ~ascii;
        m.below90 = below(0x90) & ~ascii;
        m.three = upToEf & ~upToDf;
        m.four = upToF4 & ~upToEf;
        // Bytes no well-formed UTF-8 holds: 0xf5 to 0xff, and 0xc0 and 0xc1, which could only
        // start overlong forms.
        m.special = ~upToF4 | (below(0xc2) & ~upToBf);
        // After these four leads UTF-8 narrows the second byte: from 0xa0 after 0xe0, below 0xa0
        // after 0xed, from 0x90 after 0xf0, below 0x90 after 0xf4; hence belowA0 and below90.
        m.e0 = equal(0xe0);
        m.ed = equal(0xed);
        m.f0 = equal(0xf0);
        m.f4 = equal(0xf4);
        return m;
    }

    // Works out every form in all 32 lanes as if a character began in each, then lets keep pick
    // the lanes that count. The loads at p + 1 and p + 2 reach p[33], so 34 bytes must be
    // readable.
    static std::size_t Compact(const unsigned char* p, std::uint32_t keep, std::uint32_t pairs,
                               std::uint16_t* units) {
        auto widen = [&](int at) {
            return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at)));
        };
        const __m512i b0 = widen(0);
        const __m512i six = _mm512_set1_epi16(0x3f);
        const __m512i tail1 = _mm512_and_si512(widen(1), six);
        const __m512i tail2 = _mm512_and_si512(widen(2), six);
        const __m512i two =
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b0, _mm512_set1_epi16(0x1f)), 6), tail1);
        // Shifted by 12 in a 16-bit lane, the lead keeps exactly its four payload bits.
        const __m512i three =
            _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(b0, 12), _mm512_slli_epi16(tail1, 6)), tail2);
        // 0xd7c0 is 0xd800 less 0x40, which takes off the 0x10000 in the same addition: f0 9f 98
        // 80 gives 0x7d, and so 0xd83d.
        const __m512i high = _mm512_add_epi16(
            _mm512_set1_epi16(static_cast<short>(0xd7c0)),
            _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b0, _mm512_set1_epi16(7)), 8),
                                            _mm512_slli_epi16(tail1, 2)),
                            _mm512_srli_epi16(tail2, 4)));
        // Meant for the lane of a four-byte character's second byte, where tail1 and tail2 are its
        // third and fourth: 98 80 gives 0xde00.
        const __m512i low = _mm512_or_si512(
            _mm512_set1_epi16(static_cast<short>(0xdc00)),
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(tail1, _mm512_set1_epi16(0x0f)), 6), tail2));
        __m512i unit =
            _mm512_mask_mov_epi16(high, _mm512_cmplt_epu16_mask(b0, _mm512_set1_epi16(0xf0)), three);
        unit = _mm512_mask_mov_epi16(unit, _mm512_cmplt_epu16_mask(b0, _mm512_set1_epi16(0xe0)), two);
        unit = _mm512_mask_mov_epi16(unit, _mm512_cmplt_epu16_mask(b0, _mm512_set1_epi16(0x80)), b0);
        // Has to come last: a second byte is below 0xe0, so the moves above have already put the
        // two-byte form in its lane.
        unit = _mm512_mask_mov_epi16(unit, static_cast<__mmask32>(pairs), low);
        // Stores all 32 units whatever the count, zeros after the kept ones, so units needs room
        // for 64 bytes.
        _mm512_storeu_si512(units, _mm512_maskz_compress_epi16(static_cast<__mmask32>(keep), unit));
        return static_cast<std::size_t>(__builtin_popcount(keep));
    }

    static void Widen(const unsigned char* p, std::uint16_t* units) {
        _mm512_storeu_si512(units,
                            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
    }
};

}  // namespace

// The generic header is included inside the unnamed namespace, so this instantiation stays local
// to the unit and cannot be merged with code built for another processor.
char* EncodeWindowsAvx512(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                          const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) {
    return EncodeWindowsGeneric<Avx512>(bytes, size, used, out, rows, lengths, pairs);
}

}  // namespace convert::detail
