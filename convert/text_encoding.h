// The byte forms the text side of a conversion can take, and the checks that keep malformed input
// from ever being converted: nothing here replaces a bad byte, it only says where it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "conversion/utf8.h"

namespace convert {

enum class TextEncoding { Utf8, Utf16Le, Utf16Be };

// "utf-8", "utf-16le", "utf-16be", in any case; nothing for any other name.
std::optional<TextEncoding> ParseTextEncoding(std::string_view name);
// The name as the user writes it: "UTF-8", "UTF-16LE", "UTF-16BE".
std::string_view EncodingName(TextEncoding encoding) noexcept;

inline constexpr char16_t kHighSurrogateFirst = 0xd800;
inline constexpr char16_t kLowSurrogateFirst = 0xdc00;
inline constexpr char16_t kSurrogateLast = 0xdfff;
inline constexpr std::uint32_t kLastCodePoint = 0x10ffff;

constexpr bool IsHighSurrogate(char16_t unit) noexcept {
    return unit >= kHighSurrogateFirst && unit < kLowSurrogateFirst;
}
constexpr bool IsLowSurrogate(char16_t unit) noexcept {
    return unit >= kLowSurrogateFirst && unit <= kSurrogateLast;
}
constexpr std::uint32_t JoinSurrogates(char16_t high, char16_t low) noexcept {
    return 0x10000u + ((static_cast<std::uint32_t>(high) - kHighSurrogateFirst) << 10) +
           (static_cast<std::uint32_t>(low) - kLowSurrogateFirst);
}

// One code point as UTF-8, one to four bytes; returns the end of what it wrote.
inline char* PutUtf8(std::uint32_t codePoint, char* out) noexcept {
    if (codePoint < 0x80) {
        *out++ = static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        *out++ = static_cast<char>(0xc0 | (codePoint >> 6));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3f));
    } else if (codePoint < 0x10000) {
        *out++ = static_cast<char>(0xe0 | (codePoint >> 12));
        *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3f));
    } else {
        *out++ = static_cast<char>(0xf0 | (codePoint >> 18));
        *out++ = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
        *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3f));
    }
    return out;
}

// One UTF-16 code unit as its two bytes, little-endian or big-endian.
inline char* PutUnit(char16_t unit, bool little, char* out) noexcept {
    *out++ = static_cast<char>(little ? unit & 0xff : unit >> 8);
    *out++ = static_cast<char>(little ? unit >> 8 : unit & 0xff);
    return out;
}

namespace detail {
// The strict reader of one sequence is the converter's (conversion/utf8.h).
using conversion::ReadUtf8;
using conversion::Utf8Sequence;
}  // namespace detail

// Checks UTF-8 arriving in pieces, cut anywhere, without keeping more than a sequence's first bytes.
class Utf8Checker {
  public:
    // Checks the next `size` bytes. Returns how many of them lie before the first malformed sequence
    // (all of them when there is none), and sets the error's stream offset, the start of that
    // sequence, which may lie in an earlier piece.
    std::size_t Check(const unsigned char* bytes, std::size_t size) noexcept;
    // Ends the stream: a sequence it cut short is malformed.
    void Finish() noexcept;

    const std::optional<std::uint64_t>& Error() const noexcept { return error_; }

  private:
    std::uint64_t offset_ = 0;  // bytes checked before the current piece
    unsigned char carry_[4] = {};
    std::size_t carried_ = 0;
    std::optional<std::uint64_t> error_;
};

}  // namespace convert
