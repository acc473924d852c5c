// The encoder: one table read and one fixed-size copy per code unit, which keeps megabyte pastes instant
// on every keystroke.
#include "conversion/internal/encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "conversion/internal/reference_table.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORLAVANE_ENCODE_SSE2 1
#else
#define ORLAVANE_ENCODE_SSE2 0
#endif

namespace conversion::detail {
namespace {

constexpr std::size_t kMinRefLength = RefOpen.size() + 1 + RefClose.size();
constexpr std::size_t kMaxRefLength = kMaxReferenceLength;
static_assert(kMaxRefLength == 8);

}  // namespace

std::size_t EncodedLengthOf(std::u16string_view input) noexcept {
    // Four units at least per reference, and one more for each threshold its value reaches.
    std::size_t total = input.size() * kMinRefLength;
    std::size_t i = 0;
#if ORLAVANE_ENCODE_SSE2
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
        total += ReferenceLength(input[i]) - kMinRefLength;
    return total;
}

char16_t* EncodeWithTable(std::u16string_view input, char16_t* out) noexcept {
    if (input.empty())
        return out;
    const ReferenceTable& table = References();
    const std::size_t last = input.size() - 1;
    // Every reference but the last is copied as a whole table row: a row's unused tail is at most four
    // units, and the next reference, at least four units long, writes over it.
    for (std::size_t i = 0; i < last; ++i) {
        const char16_t unit = input[i];
        std::memcpy(out, table.units[unit].data(), kMaxRefLength * sizeof(char16_t));
        out += table.lengths[unit];
    }
    const char16_t unit = input[last];
    std::memcpy(out, table.units[unit].data(), table.lengths[unit] * sizeof(char16_t));
    return out + table.lengths[unit];
}

}  // namespace conversion::detail
