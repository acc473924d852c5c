// 64 code units a window, with AVX-512 (F, BW, VL, VBMI, VBMI2). This file alone is compiled for
// those sets, and its kernel is taken only on a processor that has them all.
//
// The narrower kernels check and read one block at a time and start the next block where the last
// reference of the one before ended, so each block waits for the one before. This one walks the text
// in fixed steps, and consecutive windows overlap in the processor. Within a window it reads all
// references at once: the digits at each distance before the window's ";" units are packed together,
// one byte per reference, and summed with their weights.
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
constexpr int kMaxDigits = 5;

inline std::uint64_t Bits(__mmask32 low, __mmask32 high) {
    return std::uint64_t{low} | std::uint64_t{high} << 32;
}

// One bit per unit of a window for its ";", "&", "#" and digit units.
struct Classes {
    std::uint64_t closers, amps, hashes, digits;
};

inline Classes Classify(__m512i low, __m512i high) {
    const __m512i semicolon = _mm512_set1_epi16(u';');
    const __m512i amp = _mm512_set1_epi16(u'&');
    const __m512i hash = _mm512_set1_epi16(u'#');
    // "0".."9" are exactly the units whose distance from "0", unsigned, is below 10.
    const __m512i zero = _mm512_set1_epi16(u'0');
    const __m512i ten = _mm512_set1_epi16(10);
    return {Bits(_mm512_cmpeq_epi16_mask(low, semicolon), _mm512_cmpeq_epi16_mask(high, semicolon)),
            Bits(_mm512_cmpeq_epi16_mask(low, amp), _mm512_cmpeq_epi16_mask(high, amp)),
            Bits(_mm512_cmpeq_epi16_mask(low, hash), _mm512_cmpeq_epi16_mask(high, hash)),
            Bits(_mm512_cmplt_epu16_mask(_mm512_sub_epi16(low, zero), ten),
                 _mm512_cmplt_epu16_mask(_mm512_sub_epi16(high, zero), ten))};
}

// The value of the digit at `back` units before each of the window's references' ";" (`closers`),
// one byte each, the first reference's in byte 0, and 0 where that unit is no digit. `digit_values`
// holds every digit's value and 0 elsewhere.
inline __m128i DigitsBefore(__m512i digit_values, std::uint64_t closers, int back) {
    // The low quarter, taken so that nothing of it is left undefined.
    return _mm512_maskz_extracti32x4_epi32(0xF, _mm512_maskz_compress_epi8(closers >> back, digit_values), 0);
}

// Writes the numbers of the window's references whose ";" is marked in `closers` (at most 16) to `out`
// and moves `out` past them. Each number is the sum of 10^(i-1) times the digit i units before its ";",
// for i up to five. The digits i units before a ";" that are not its reference's own are the "#", "&"
// and ";" before its body, which count as 0, except for the fifth before a reference of one digit,
// which is the last digit of the reference before it: the fifth counts only where the second is a
// digit as well. The arithmetic is 16-bit and wraps, which gives the number modulo 65536, the unit the
// reference stands for.
inline void StoreNumbers(__m512i low, __m512i high, std::uint64_t digits, std::uint64_t closers,
                         char16_t*& out) {
    // The low byte of each unit, in order; only digits' bytes are kept.
    alignas(64) static constexpr std::uint8_t kLowBytes[64] = {
        0,  2,  4,  6,  8,  10, 12,  14,  16,  18,  20,  22,  24,  26,  28,  30,  32,  34,  36,  38, 40, 42,
        44, 46, 48, 50, 52, 54, 56,  58,  60,  62,  64,  66,  68,  70,  72,  74,  76,  78,  80,  82, 84, 86,
        88, 90, 92, 94, 96, 98, 100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126};
    const __m512i bytes = _mm512_permutex2var_epi8(low, _mm512_load_si512(kLowBytes), high);
    const __m512i values = _mm512_maskz_sub_epi8(digits, bytes, _mm512_set1_epi8('0'));
    const __m512i fifth_values = _mm512_maskz_mov_epi8(digits >> 3, values);

    const __m256i ones = _mm256_cvtepu8_epi16(DigitsBefore(values, closers, 1));
    const __m256i tens = _mm256_cvtepu8_epi16(DigitsBefore(values, closers, 2));
    const __m256i hundreds = _mm256_cvtepu8_epi16(DigitsBefore(values, closers, 3));
    const __m256i thousands = _mm256_cvtepu8_epi16(DigitsBefore(values, closers, 4));
    const __m256i ten_thousands = _mm256_cvtepu8_epi16(DigitsBefore(fifth_values, closers, 5));
    const __m256i numbers = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_add_epi16(ones, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10))),
                         _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100))),
        _mm256_add_epi16(_mm256_mullo_epi16(thousands, _mm256_set1_epi16(1000)),
                         _mm256_mullo_epi16(ten_thousands, _mm256_set1_epi16(10000))));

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
    for (std::size_t at = pos - kCarriedUnits; size - at >= kWindowUnits; at += kStepUnits) {
        const __m512i low = _mm512_loadu_si512(text + at);
        const __m512i high = _mm512_loadu_si512(text + at + kHalfUnits);
        const Classes c = Classify(low, high);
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
        std::uint64_t six_digits = body;
        for (int i = 1; i <= kMaxDigits; ++i)
            six_digits &= body << i;
        const std::uint64_t out_of_shape = ((starts & ~c.amps) | (seconds & ~c.hashes) | (body & ~digits) |
                                            (starts << 2 & all_closers) | six_digits) &
                                           kNewLanes;
        // Only the references whose ";" comes before the first unit out of shape are whole ones.
        std::uint64_t closers = all_closers & kNewLanes;
        if (out_of_shape != 0)
            closers &= (std::uint64_t{1} << LowestBit(out_of_shape)) - 1;

        if (closers != 0) {
            StoreNumbers(low, high, digits, closers, out);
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
