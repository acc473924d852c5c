// The two directions on bytes, for files and pipes: fed block by block, cut anywhere, they write
// exactly what the converter writes for the whole text, and stop at the first thing that cannot be
// converted with where it stands. The reference side is always UTF-8 (references are ASCII); the
// text side is UTF-8, UTF-16LE or UTF-16BE. Offsets count bytes of the input stream from 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/utf8.h"
#include "convert/reference_stream.h"
#include "convert/text_encoding.h"

namespace convert {

struct StreamError {
    enum class Kind {
        MalformedText,   // the input is not valid in its encoding (`encoding`)
        LoneSurrogate,   // decoding: `unit` is half a pair, which UTF-8 cannot hold
        CloserFirst,     // decoding abandoned: a ";" (at offset) before the next "&#" (at opener)
        EmptyReference,  // decoding abandoned: "&#;"
        NotAnInteger,    // the conversion error: the body is no valid integer
        NotACodePoint,   // --code-points: the number is no code point
    };
    Kind kind = Kind::MalformedText;
    std::uint64_t offset = 0;  // the bad sequence, the ";", or the "&#" of the reference
    std::uint64_t opener = 0;  // CloserFirst
    TextEncoding encoding = TextEncoding::Utf8;
    std::string body;              // NotAnInteger, NotACodePoint: UTF-8, at most the body limit
    std::uint64_t bodyLength = 0;  // bytes of the whole body
    std::int32_t value = 0;        // NotACodePoint: the number; LoneSurrogate: the unit
};

// How the references are spelled, for real documents: the default is the window's format.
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

// Text in `encoding` to references, in `style`. Every style is a table of one fixed-size row per
// code unit, so the same window kernels serve them all; no reference of another style is longer than
// the default ones ("&#xFFFF;" beside "&#65535;", "&#x10FFFF;" for four bytes), so the room is the same.
class StreamEncoder {
  public:
    StreamEncoder(TextEncoding encoding, Numbering numbering, ReferenceStyle style = {});
    ~StreamEncoder();
    StreamEncoder(StreamEncoder&&) noexcept;
    StreamEncoder& operator=(StreamEncoder&&) noexcept;

    // The room Feed (and Finish, for 0) needs at `out` for `size` bytes; SIZE_MAX, which no allocation
    // grants, where that room is more than a size_t counts (a 32-bit one, from 512 MiB on).
    static constexpr std::size_t Capacity(std::size_t size) noexcept {
        constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
        return size > (kMax - 48) / 8 ? kMax : 8 * (size + 4) + 16;
    }

    // Writes the references of the next `size` bytes and returns the end of what it wrote. A sequence
    // cut at the end waits for the next piece. Stops, writing nothing more, at malformed input.
    char* Feed(const unsigned char* bytes, std::size_t size, char* out);
    // Ends the stream: a sequence left cut short is malformed.
    char* Finish(char* out);

    const std::optional<StreamError>& Error() const noexcept { return error_; }

  private:
    char* EncodeUnit(char16_t unit, char* out) const noexcept;
    char* EncodeCodePoint(std::uint32_t codePoint, char* out) const noexcept;
    char* EncodeUtf8(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out);
    char* EncodeUtf16(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out);
    char* EncodeCarried(const unsigned char*& bytes, std::size_t& size, char* out);

    struct Table;
    TextEncoding encoding_;
    Numbering numbering_;
    bool hex_;
    const Table* table_;
    std::uint64_t offset_ = 0;  // bytes fed before the current piece
    std::array<unsigned char, 4> carry_{};
    std::size_t carried_ = 0;
    // CodePoints from UTF-16: a high surrogate waiting to see whether a low one follows.
    std::optional<char16_t> high_;
    std::optional<StreamError> error_;
};

// References to text in `encoding`.
class StreamDecoder {
  public:
    StreamDecoder(TextEncoding encoding, Numbering numbering,
                  std::size_t bodyLimit = ReferenceStreamDecoder::kBodyLimit);

    // Three bytes a unit, one more for a pair completed from the last piece, and what the UTF-8 writer
    // may store beyond its end.
    static constexpr std::size_t Capacity(std::size_t size) noexcept {
        return 3 * ReferenceStreamDecoder::Capacity(size) + 8 + conversion::kUtf8WriteSlack;
    }

    // Writes the text of the next `size` bytes of references. Stops at the first problem, in the
    // order of the input, having written what the references before it gave.
    char* Feed(const unsigned char* bytes, std::size_t size, char* out);
    // Ends the stream: an unfinished reference is ignored; a high surrogate still waiting for its
    // pair is a lone one.
    char* Finish(char* out);

    const std::optional<StreamError>& Error() const noexcept { return error_; }

  private:
    char* WriteUnits(const char16_t* units, std::size_t count, char* out,
                     const ReferenceStreamDecoder& before, std::u16string_view input);
    void FailLoneSurrogate(char16_t unit, std::uint64_t opener);
    void TakeProblem();

    TextEncoding encoding_;
    Utf8Checker checker_;
    ReferenceStreamDecoder references_;
    std::vector<char16_t> units_;    // the piece, a unit per byte
    std::vector<char16_t> decoded_;  // what its references gave
    std::optional<char16_t> high_;   // UTF-8: a high surrogate waiting for its low one
    std::uint64_t highOpener_ = 0;
    std::optional<StreamError> error_;
};

}  // namespace convert
