// Helpers on text that the programs around the converter need at memory speed, run on the registry's
// kernels (kernel_registry.h) like the converter itself.
#pragma once

#include <cstddef>
#include <cstdint>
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

// What the bytes at `p` (there are `available` of them) begin with, in strict UTF-8: a whole sequence
// of that many bytes (1 to 4) with its code point, the start of one that the next bytes may still
// complete (0), or bytes no continuation can make valid (-1): overlong forms, encoded surrogates,
// values beyond U+10FFFF and stray continuation bytes.
struct Utf8Sequence {
    int length;
    std::uint32_t codePoint;
};
Utf8Sequence ReadUtf8(const unsigned char* p, std::size_t available) noexcept;

// How many bytes at the start of `bytes` are ASCII (below 80).
std::size_t AsciiPrefix(const unsigned char* bytes, std::size_t size) noexcept;

}  // namespace conversion
