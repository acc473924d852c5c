/*
 * Maps encoding names to and from TextEncoding, and validates UTF-8 that arrives in pieces. Check
 * first completes a sequence left in carry_ by the piece before, then skips ASCII runs and reads
 * the other sequences one at a time. offset_ and carry_ link the calls, so pieces must come in
 * stream order, with Finish last. Once an error is set it stays, and later calls to Check return
 * 0.
 */
#include "convert/text_encoding.h"

#include <cstring>
#include <string>

#include "conversion/utf8.h"

namespace convert {

std::optional<TextEncoding> ParseTextEncoding(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "utf-8")
        return TextEncoding::Utf8;
    if (lower == "utf-16le")
        return TextEncoding::Utf16Le;
    if (lower == "utf-16be")
        return TextEncoding::Utf16Be;
    return std::nullopt;
}

std::string_view EncodingName(TextEncoding encoding) noexcept {
    switch (encoding) {
        case TextEncoding::Utf8:
            return "UTF-8";
        case TextEncoding::Utf16Le:
            return "UTF-16LE";
        case TextEncoding::Utf16Be:
            return "UTF-16BE";
    }
    return "?";
}

std::size_t Utf8Checker::Check(const unsigned char* bytes, std::size_t size) noexcept {
    if (error_)
        return 0;
    std::size_t i = 0;
    // A sequence the previous piece cut short is completed byte by byte: it is at most three bytes.
    while (carried_ > 0 && i < size) {
        carry_[carried_++] = bytes[i++];
        const detail::Utf8Sequence sequence = detail::ReadUtf8(carry_, carried_);
        if (sequence.length < 0) {
            // The sequence began carried_ - i bytes before this piece: with offset_ at 10 and one
            // byte carried, a bad first byte here gives 10 - (2 - 1) = 9. No byte of this piece
            // lies before it, hence the 0.
            error_ = offset_ - (carried_ - i);
            return 0;
        }
        if (sequence.length > 0)
            carried_ = 0;
    }
    while (i < size) {
        // ASCII in bulk, on the widest vectors the processor has: the common case of a file of
        // references.
        i += conversion::AsciiPrefix(bytes + i, size - i);
        if (i == size)
            break;
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const detail::Utf8Sequence sequence = detail::ReadUtf8(bytes + i, size - i);
        if (sequence.length < 0) {
            error_ = offset_ + i;
            offset_ += size;
            return i;
        }
        if (sequence.length == 0) {
            // Length 0 means a start that more bytes may still complete. These bytes are counted
            // in offset_ as well, which is why Finish subtracts carried_.
            carried_ = size - i;
            std::memcpy(carry_, bytes + i, carried_);
            break;
        }
        i += static_cast<std::size_t>(sequence.length);
    }
    offset_ += size;
    return size;
}

void Utf8Checker::Finish() noexcept {
    if (!error_ && carried_ > 0)
        error_ = offset_ - carried_;
}

}  // namespace convert
