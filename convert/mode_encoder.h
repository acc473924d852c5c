// Encoding for real documents: references in another spelling, and text that needs none kept as it
// stands. The same streaming contract as StreamEncoder (pieces cut anywhere give what the whole input
// gives; malformed input stops at its byte), and the same window kernels, each handed this style's
// table of references in place of the default one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "convert/reference_stream.h"
#include "convert/stream_converter.h"
#include "convert/text_encoding.h"

namespace convert {

struct ReferenceStyle {
    // Printable ASCII (U+0020 to U+007E) other than "&", and TAB, LF and CR, stay as they are: such
    // output decodes back with --keep-text, since every "&" in it opens a reference.
    bool keepAscii = false;
    // "&#x" and uppercase hex digits, no leading zeros: "&#xE9;". The default decoding reads it.
    bool hex = false;

    bool IsDefault() const noexcept { return !keepAscii && !hex; }
};

// Whether `unit` stands as itself under keepAscii.
constexpr bool KeptAsAscii(std::uint32_t unit) noexcept {
    return (unit >= 0x20 && unit <= 0x7e && unit != '&') || unit == '\t' || unit == '\n' || unit == '\r';
}

class ModeEncoder {
  public:
    ModeEncoder(TextEncoding encoding, Numbering numbering, ReferenceStyle style);

    // The room Feed (and Finish, for 0) needs at `out` for `size` bytes: as StreamEncoder, since no
    // reference here is longer than the default ones ("&#xFFFF;" and "&#65535;", "&#x10FFFF;" for
    // four bytes).
    static constexpr std::size_t Capacity(std::size_t size) noexcept { return StreamEncoder::Capacity(size); }

    char* Feed(const unsigned char* bytes, std::size_t size, char* out);
    char* Finish(char* out);

    const std::optional<StreamError>& Error() const noexcept { return error_; }

    struct Table;

  private:
    char* EncodeUnit(char16_t unit, char* out) const noexcept;
    char* EncodeCodePoint(std::uint32_t codePoint, char* out) const noexcept;
    char* EncodeUtf8(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out);
    char* EncodeUtf16(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out);
    char* EncodeCarried(const unsigned char*& bytes, std::size_t& size, char* out);

    TextEncoding encoding_;
    Numbering numbering_;
    ReferenceStyle style_;
    const Table* table_;
    std::uint64_t offset_ = 0;  // bytes fed before the current piece
    std::array<unsigned char, 4> carry_{};
    std::size_t carried_ = 0;
    std::optional<char16_t> high_;  // CodePoints from UTF-16: a high surrogate waiting for a low one
    std::optional<StreamError> error_;
};

}  // namespace convert
