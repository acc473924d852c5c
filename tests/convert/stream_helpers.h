// What the streaming converter's tests and its fuzzer both need: a literal UTF-8 writer to check
// the converter's own against, and a way to feed a converter its input in given or random pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/stream_converter.h"
#include "convert/text_encoding.h"
#include "tests/conversion/random_text.h"

namespace orlavane_stream_test {

// UTF-8 spelt out code point by code point; a lone surrogate is written as the three bytes its
// value would take, which no strict reader accepts.
inline std::string Utf8(std::u16string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (convert::IsHighSurrogate(text[i]) && i + 1 < text.size() &&
            convert::IsLowSurrogate(text[i + 1])) {
            c = convert::JoinSurrogates(text[i], text[i + 1]);
            ++i;
        }
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xc0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            bytes += static_cast<char>(0xe0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            bytes += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            bytes += static_cast<char>(0xf0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            bytes += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return bytes;
}

inline bool HasLoneSurrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (convert::IsHighSurrogate(text[i]) && i + 1 < text.size() && convert::IsLowSurrogate(text[i + 1]))
            ++i;
        else if (text[i] >= 0xd800 && text[i] <= 0xdfff)
            return true;
    }
    return false;
}

using orlavane_test::RandomCuts;

// UTF-16 code units as bytes in either order.
inline std::string Utf16(std::u16string_view text, convert::TextEncoding encoding) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xff);
        const char high = static_cast<char>(unit >> 8);
        bytes += encoding == convert::TextEncoding::Utf16Le ? low : high;
        bytes += encoding == convert::TextEncoding::Utf16Le ? high : low;
    }
    return bytes;
}

inline std::string InEncoding(std::u16string_view text, convert::TextEncoding encoding) {
    return encoding == convert::TextEncoding::Utf8 ? Utf8(text) : Utf16(text, encoding);
}

struct Converted {
    std::string bytes;
    std::optional<convert::StreamError> error;
};

// Runs `converter` over `input` in pieces of the given lengths, then finishes it.
template <typename Converter>
Converted Feed(Converter converter, std::string_view input, const std::vector<std::size_t>& cuts) {
    Converted result;
    std::vector<char> out;
    std::size_t done = 0;
    for (const std::size_t length : cuts) {
        out.resize(Converter::Capacity(length));
        const char* end =
            converter.Feed(reinterpret_cast<const unsigned char*>(input.data()) + done, length, out.data());
        result.bytes.append(out.data(), static_cast<std::size_t>(end - out.data()));
        done += length;
    }
    out.resize(Converter::Capacity(0));
    const char* end = converter.Finish(out.data());
    result.bytes.append(out.data(), static_cast<std::size_t>(end - out.data()));
    result.error = converter.Error();
    return result;
}

}  // namespace orlavane_stream_test
