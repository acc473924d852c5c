/*
 * Writes and reads UTF-8 for callers that work through text in pieces. Writing, the ASCII scan and
 * the search for breaks go to the kernel set active at the time of the call, while ReadUtf8
 * decodes a single sequence here. No call leaves state behind in this code.
 */
#include "conversion/utf8.h"

#include "conversion/kernel_registry.h"

namespace conversion {

// Callers size their buffers by the public constant, while the kernels store by their own; were
// the two to differ, a write could run past the buffer.
static_assert(kUtf8WriteSlack == detail::kUtf8WriteSlack);

char* WriteUtf8(std::u16string_view units, std::size_t& used, char* out) noexcept {
    return detail::ActiveKernels().write_utf8(units.data(), units.size(), used, out);
}

std::size_t AsciiPrefix(const unsigned char* bytes, std::size_t size) noexcept {
    return detail::ActiveKernels().ascii_prefix(bytes, size);
}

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
    // Bytes present are judged before missing ones: E0 80 is invalid at once, E0 A0 unfinished. E2
    // 82 AC goes from 2 through 0x82 to 0x20AC.
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= available)
            return kUnfinished;
        const unsigned byte = p[i];
        if (byte < low || byte > high)
            return kInvalid;
        // Only the second byte has a narrowed range.
        low = 0x80;
        high = 0xbf;
        value = (value << 6) | (byte & 0x3fu);
    }
    return {length, value};
}

std::size_t NextBreakUnit(std::u16string_view text, std::size_t from) noexcept {
    return detail::ActiveKernels().next_break(text.data(), text.size(), from);
}

}  // namespace conversion
