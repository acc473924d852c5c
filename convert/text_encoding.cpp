/*
 * Maps encoding names to and from TextEncoding, and finds malformed UTF-8 in a stream cut into
 * pieces at arbitrary places. ReadUtf8 judges a single sequence; Utf8Checker walks a piece with
 * it, skipping ASCII in bulk, and keeps a sequence cut by the end of the piece in carry_. Check
 * must get the pieces in order and Finish comes last, since only the end of the stream turns a
 * leftover start into an error. The first error is final.
 */
#include "convert/text_encoding.h"

#include <cstring>
#include <string>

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

namespace detail {

Utf8Sequence ReadUtf8(const unsigned char* p, std::size_t available) noexcept {
    constexpr Utf8Sequence kInvalid{-1, 0};
    constexpr Utf8Sequence kUnfinished{0, 0};
    if (available == 0)
        return kUnfinished;
    const unsigned lead = p[0];
    if (lead < 0x80)
        return {1, lead};
    int length = 0;
    // The range the second byte must lie in: narrower than 80..BF after the leads whose other values
    // would be overlong (E0, F0), surrogates (ED) or beyond U+10FFFF (F4).
    unsigned low = 0x80;
    unsigned high = 0xbf;
    std::uint32_t value = 0;
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2. A stray 80..BF
    // falls through to kInvalid, as F5..FF do.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0fu;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return kInvalid;
    }
    for (int i = 1; i < length; ++i) {
        // Bytes that are present are tested before a missing one matters, so E0 80 is invalid at
        // once, while E2 82 is unfinished.
        if (static_cast<std::size_t>(i) >= available)
            return kUnfinished;
        const unsigned byte = p[i];
        if (byte < low || byte > high)
            return kInvalid;
        // Only the second byte has a narrowed range. E2 82 AC gives 2, then 0x82, then 0x20AC.
        low = 0x80;
        high = 0xbf;
        value = (value << 6) | (byte & 0x3fu);
    }
    return {length, value};
}

}  // namespace detail

std::size_t Utf8Checker::Check(const unsigned char* bytes, std::size_t size) noexcept {
    if (error_)
        return 0;
    std::size_t i = 0;
    // A sequence the previous piece cut short is completed byte by byte: it is at most three bytes.
    while (carried_ > 0 && i < size) {
        carry_[carried_++] = bytes[i++];
        const detail::Utf8Sequence sequence = detail::ReadUtf8(carry_, carried_);
        if (sequence.length < 0) {
            // carried_ - i is the part that came from earlier pieces. With offset_ 10 and E2
            // carried, a 41 fed next makes carried_ 2 and i 1, so the error is at 9.
            error_ = offset_ - (carried_ - i);
            return 0;
        }
        if (sequence.length > 0)
            carried_ = 0;
    }
    while (i < size) {
        // ASCII 32 and 8 bytes at a time: the common case of a file of references.
        if (size - i >= 32) {
            std::uint64_t words[4];
            std::memcpy(words, bytes + i, sizeof words);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) == 0) {
                i += 32;
                continue;
            }
        }
        if (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                i += 8;
                continue;
            }
        }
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
            // At most three bytes, since ReadUtf8 returns 0 only when the lead needs more than
            // there are; carry_ keeps room for the next one.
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
    // offset_ already counts the carried bytes, so going back over them gives the start of the
    // sequence.
    if (!error_ && carried_ > 0)
        error_ = offset_ - carried_;
}

}  // namespace convert
