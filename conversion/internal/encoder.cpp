// The encoder: every reference it can write, in one table.
#include "conversion/internal/encoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORLAVANE_ENCODE_SSE2 1
#else
#define ORLAVANE_ENCODE_SSE2 0
#endif

namespace conversion::detail {
namespace {

constexpr std::size_t kMinRefLength = RefOpen.size() + 1 + RefClose.size();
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

}  // namespace

std::size_t EncodedLengthOf(std::u16string_view input) noexcept {
    // Up to eight units a reference: beyond SIZE_MAX / 8 units (2^29 with a 32-bit size_t) the count
    // may not fit. It is then summed over pieces that do in 64 bits and held at SIZE_MAX, a length no
    // string can have, so that a result sized by it is refused rather than given a wrapped, small size.
    constexpr std::size_t kCountable = std::numeric_limits<std::size_t>::max() / kMaxRefLength;
    if (input.size() > kCountable) {
        std::uint64_t count = 0;
        for (std::size_t at = 0; at < input.size(); at += kCountable)
            count += EncodedLengthOf(input.substr(at, kCountable));
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(count, std::numeric_limits<std::size_t>::max()));
    }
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

}  // namespace conversion::detail
