// 64 code units a window, with AVX-512 (F, BW, VL, VBMI, VBMI2). This file alone is compiled for
// those sets, and its kernel is taken only on a processor that has them all.
//
// The narrower kernels check and read one block at a time and start the next block where the last
// reference of the one before ended, so each block waits for the one before. This one walks the text
// in fixed steps, and consecutive windows overlap in the processor. Within a window it reads all
// references at once: the digits before the window's ";" units are packed together, one byte per
// reference for each distance from its ";", and summed with their weights.
#include <immintrin.h>

#include "conversion/generic/decode_loop.h"

namespace conversion::detail {
namespace {

// Each window holds the last units of the one before and the units it checks and reads itself, so a
// reference cut by a window's edge is seen whole in the next.
constexpr std::size_t kWindowUnits = 64;
constexpr std::size_t kHalfUnits = 32;  // one 512-bit vector of 16-bit units
constexpr std::size_t kCarriedUnits = 8;
constexpr std::size_t kStepUnits = kWindowUnits - kCarriedUnits;
constexpr std::uint64_t kNewLanes = ~std::uint64_t{0} << kCarriedUnits;
constexpr __mmask64 kAllBytes = ~__mmask64{0};

// The window's units as bytes, in order: a unit above 255 becomes 255 and one above 32767 becomes 0,
// neither of which is a unit of the format, so every test of a unit can be made on its byte.
//
// The permutations here and below are the zero-masking forms with every lane kept: the plain forms
// leave a source undefined that g++ 12 then warns about.
inline __m512i ToBytes(__m512i low, __m512i high) {
    // Packing works within 128-bit lanes; the permutation puts the units back in order.
    return _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                          _mm512_packus_epi16(low, high));
}

// One bit per unit of a window for its ";", "&", "#" and digit units.
struct Classes {
    std::uint64_t closers, amps, hashes, digits;
};

inline Classes Classify(__m512i bytes) {
    // "0".."9" are exactly the bytes whose distance from "0", unsigned, is below 10.
    return {_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(';')),
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('&')),
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('#')),
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(10))};
}

// The bytes of `values` at `back` units before each of the window's references' ";" (`closers`), as
// 16-bit words, the first reference's first.
inline __m256i WordsBefore(__m512i values, std::uint64_t closers, int back) {
    // The low quarter, taken so that nothing of it is left undefined.
    return _mm256_cvtepu8_epi16(
        _mm512_maskz_extracti32x4_epi32(0xF, _mm512_maskz_compress_epi8(closers >> back, values), 0));
}

// Writes the numbers of the window's references whose ";" is marked in `closers` (at most 16) to `out`
// and moves `out` past them; `digits` marks the window's digits.
//
// A number is the sum of 10^(i-1) times the digit i units before its ";", for i up to five, read here
// as the two-digit values ending 1 and 3 units before the ";" and the digit 5 before it. Within five
// units before a ";", the units that are not its reference's digits are the "#", "&" and ";" before
// its body, which count as 0, except for the fifth before a reference of one digit: that is the last
// digit of the reference before, so the fifth counts only where the second is a digit as well. The
// arithmetic is 16-bit and wraps, which gives the number modulo 65536, the unit the reference stands
// for.
inline void StoreNumbers(__m512i bytes, std::uint64_t digits, std::uint64_t closers, char16_t*& out) {
    alignas(64) static constexpr std::uint8_t kTimesTen[64] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    // Each byte's place takes the byte before it; byte 0 is never read.
    alignas(64) static constexpr std::uint8_t kPrevious[64] = {
        0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
        21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,
        43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62};
    const __m512i values = _mm512_maskz_sub_epi8(digits, bytes, _mm512_set1_epi8('0'));
    const __m512i tens = _mm512_maskz_permutexvar_epi8(kAllBytes, values, _mm512_load_si512(kTimesTen));
    const __m512i pairs =
        _mm512_add_epi8(values, _mm512_maskz_permutexvar_epi8(kAllBytes, _mm512_load_si512(kPrevious), tens));
    const __m512i fifths = _mm512_maskz_mov_epi8(digits >> 3, values);

    const __m256i numbers = _mm256_add_epi16(
        _mm256_add_epi16(WordsBefore(pairs, closers, 1),
                         _mm256_mullo_epi16(WordsBefore(pairs, closers, 3), _mm256_set1_epi16(100))),
        _mm256_mullo_epi16(WordsBefore(fifths, closers, 5), _mm256_set1_epi16(10000)));
    const int count = __builtin_popcountll(closers);
    _mm256_mask_storeu_epi16(out, static_cast<__mmask16>((1u << count) - 1), numbers);
    out += count;
}

// Decodes the plain references ("&#", one to five decimal digits, ";") that stand back to back from
// `text + pos` on, before `text + size`, and writes their units to `out`. Returns the number of units
// they take, 0 when the text does not start with one there. The kCarriedUnits units before `pos` are
// read, but count as if a ";" stood just before `pos` and nothing else.
//
// Every unit is checked against the shape of such references in the window that reads it new, and a
// reference's number is written in the window that holds its ";". The run so ends at the last ";"
// before the first unit out of shape, or before the last window's new units, which the general loop
// then reads.
inline std::size_t DecodeRun(const char16_t* text, std::size_t pos, std::size_t size, char16_t*& out) {
    std::size_t run_end = pos;  // just past the last ";" of the run so far
    // The first window's carried units are not the run's: all but a ";" at its last are cleared.
    std::uint64_t keep = kNewLanes;
    std::uint64_t closer_before = std::uint64_t{1} << (kCarriedUnits - 1);
    // Two windows to a round of the loop measured a sixth faster with g++, and the same with clang++.
#pragma GCC unroll 2
    for (std::size_t at = pos - kCarriedUnits; size - at >= kWindowUnits; at += kStepUnits) {
        const __m512i bytes =
            ToBytes(_mm512_loadu_si512(text + at), _mm512_loadu_si512(text + at + kHalfUnits));
        const Classes c = Classify(bytes);
        const std::uint64_t all_closers = (c.closers & keep) | closer_before;
        const std::uint64_t digits = c.digits & keep;
        keep = ~std::uint64_t{0};
        closer_before = 0;

        // A reference starts right after a ";", with "&#"; its body, between "&#" and ";", is all
        // digits, never empty and never longer than five. Only the window's new lanes are checked, and
        // every shift below reaches back into the carried ones only.
        const std::uint64_t starts = all_closers << 1;
        const std::uint64_t seconds = starts << 1;
        const std::uint64_t body = ~(starts | seconds | all_closers);
        const std::uint64_t two_digits = body & body << 1;
        const std::uint64_t four_digits = two_digits & two_digits << 2;
        const std::uint64_t six_digits = four_digits & two_digits << 4;
        const std::uint64_t out_of_shape = ((starts & ~c.amps) | (seconds & ~c.hashes) | (body & ~digits) |
                                            (starts << 2 & all_closers) | six_digits) &
                                           kNewLanes;
        // Only the references whose ";" comes before the first unit out of shape are whole ones.
        std::uint64_t closers = all_closers & kNewLanes;
        if (out_of_shape != 0)
            closers &= (std::uint64_t{1} << LowestBit(out_of_shape)) - 1;

        if (closers != 0) {
            StoreNumbers(bytes, digits, closers, out);
            run_end = at + static_cast<std::size_t>(HighestBit(closers)) + 1;
        }
        if (out_of_shape != 0)
            break;
    }
    return run_end - pos;
}

struct Avx512Blocks {
    // A window reads kCarriedUnits before the place it is handed and kWindowUnits in all.
    static constexpr std::size_t kUnitsBefore = kCarriedUnits;
    static constexpr std::size_t kInputNeeded = kWindowUnits - kCarriedUnits;
    std::size_t operator()(const char16_t* text, std::size_t pos, std::size_t size, char16_t*& out) const {
        return DecodeRun(text, pos, size, out);
    }
};

}  // namespace

char16_t* DecodeAvx512(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept {
    return DecodeLoop(text, size, out, end, Avx512Blocks{});
}

}  // namespace conversion::detail
