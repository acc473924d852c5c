// The encoder: one table read and one fixed-size copy per code unit, which keeps megabyte pastes instant
// on every keystroke.
#include "conversion/internal/encoder.h"

#include <cstdint>
#include <cstring>

#include "conversion/internal/reference_table.h"
#include "conversion/kernel_registry.h"

namespace conversion::detail {
namespace {

constexpr std::size_t kMaxRefLength = kMaxReferenceLength;
static_assert(kMaxRefLength == 8);

}  // namespace

std::size_t EncodedLengthOf(std::u16string_view input) noexcept {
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
