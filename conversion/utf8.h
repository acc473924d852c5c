// Helpers on text that the programs around the converter need at memory speed, run on the registry's
// kernels (kernel_registry.h) like the converter itself.
#pragma once

#include <cstddef>
#include <string_view>

namespace conversion {

// What WriteUtf8 may store beyond the bytes it writes.
inline constexpr std::size_t kUtf8WriteSlack = 16;

// Writes the UTF-8 of the longest start of `units` that holds no lone surrogate and does not end in a
// high surrogate (its pair may come with the next piece), each pair as its one four-byte sequence.
// Returns the end of what it wrote and sets `used` to the units that took. `out` needs room for 3 bytes
// a unit and kUtf8WriteSlack more.
char* WriteUtf8(std::u16string_view units, std::size_t& used, char* out) noexcept;

// Where the first unit from `from` on stands that a text document takes for a paragraph break: CR, LF,
// U+2029, U+FDD0 or U+FDD1; text.size() if there is none.
std::size_t NextBreakUnit(std::u16string_view text, std::size_t from) noexcept;

}  // namespace conversion
