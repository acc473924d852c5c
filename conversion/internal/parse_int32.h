#pragma once

#include <cstddef>
#include <cstdint>

namespace conversion::detail {

// The integer syntax of ParseInt32 on `size` units at `text`, without throwing: false where ParseInt32
// throws. Compiled for the baseline processor and called by every decoding kernel.
bool TryParseInt32(const char16_t* text, std::size_t size, std::int32_t& result) noexcept;

}  // namespace conversion::detail
