// The encoder: one table read and one fixed-size copy per code unit, which keeps megabyte pastes instant
// on every keystroke.
#include "conversion/internal/encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "conversion/internal/reference_table.h"
#include "conversion/kernel_registry.h"

namespace conversion::detail {
namespace {

constexpr std::size_t kMaxRefLength = kMaxReferenceLength;
static_assert(kMaxRefLength == 8);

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
    return ActiveKernels().encoded_length(input.data(), input.size());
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
