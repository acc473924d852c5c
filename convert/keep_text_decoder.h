// Decoding for real documents (--keep-text): the numeric references of HTML's two forms, "&#" decimal
// digits ";" and "&#x" or "&#X" hex digits ";", become what they stand for, and every other byte,
// malformed references included, is kept as it stands. So what --keep-ascii writes comes back byte for
// byte, and a page of text with a few references in it is read as a person reads it.
//
// The same streaming contract as StreamDecoder: pieces cut anywhere give what the whole input gives,
// and the first problem stops it where it stands. Memory is a few bytes of state whatever comes in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "convert/reference_stream.h"
#include "convert/stream_converter.h"
#include "convert/text_encoding.h"

namespace convert {

class KeepTextDecoder {
  public:
    // A reference's digits, leading zeros included, that are read as its number; one with more is
    // kept as text, which keeps what is carried between pieces a few bytes long.
    static constexpr std::size_t kMostDigits = 32;

    // The input is UTF-8 (references are ASCII, the text around them anything valid); `encoding` is
    // what is written. With CodeUnits a number names a UTF-16 code unit (0 to 65535), with CodePoints
    // a code point (0 to 1114111); a number beyond that is no reference and is kept as it stands.
    KeepTextDecoder(TextEncoding encoding, Numbering numbering);

    // The room Feed (and Finish, for 0) needs at `out` for `size` bytes: every byte kept may become a
    // UTF-16 unit, and what was held back from earlier pieces (a cut sequence, a reference that turns
    // out to be none) is written with it.
    static constexpr std::size_t Capacity(std::size_t size) noexcept {
        return 2 * (size + kMostDigits + 8) + 16;
    }

    char* Feed(const unsigned char* bytes, std::size_t size, char* out);
    // Ends the stream: a reference left unfinished is kept as text.
    char* Finish(char* out);

    // MalformedText at its byte, or LoneSurrogate (UTF-8 output) at the "&#" of its reference.
    const std::optional<StreamError>& Error() const noexcept { return error_; }

  private:
    enum class State {
        Text,       // outside any reference
        Ampersand,  // after "&"
        Hash,       // after "&#"
        Digits,     // after "&#" or "&#x" and digits_ digits
    };

    char* Run(const unsigned char* bytes, std::size_t size, char* out);
    char* Text(const unsigned char* bytes, std::size_t size, char* out);
    char* FlushPending(char* out);
    char* Decoded(std::uint32_t value, std::uint64_t opener, char* out);
    char* EndOfText(char* out);
    void FailLoneSurrogate(std::uint32_t unit, std::uint64_t opener);

    TextEncoding encoding_;
    std::uint32_t limit_;
    Utf8Checker checker_;
    std::uint64_t offset_ = 0;  // bytes fed before the current piece
    State state_ = State::Text;
    // What may still turn out to be a reference: "&", "#", an "x" or "X" and the digits so far.
    std::array<unsigned char, kMostDigits + 4> pending_{};
    std::size_t pendingLength_ = 0;
    std::uint64_t opener_ = 0;  // the "&" of the pending text
    bool hex_ = false;
    std::size_t digits_ = 0;
    std::uint32_t value_ = 0;  // the digits' value, held at limit_ + 1 once beyond it
    // The first bytes of a UTF-8 sequence the piece cut, kept to be written whole.
    std::array<unsigned char, 4> carry_{};
    std::size_t carried_ = 0;
    // UTF-8 output: a high surrogate waiting for the low one of its pair.
    std::optional<char16_t> high_;
    std::uint64_t highOpener_ = 0;
    std::optional<StreamError> error_;
};

}  // namespace convert
