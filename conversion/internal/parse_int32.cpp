#include "conversion/internal/parse_int32.h"

namespace conversion::detail {
namespace {

constexpr int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

}  // namespace

bool TryParseInt32(const char16_t* text, std::size_t size, std::int32_t& result) noexcept {
    std::size_t i = 0;
    while (i < size && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < size && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < size && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i == size)
        return false;

    std::uint32_t magnitude = 0;
    if (hex) {
        // 32 bits at most: a ninth significant digit would push bits out of the top.
        for (; i < size; ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0 || magnitude > 0x0FFFFFFFu)
                return false;
            magnitude = magnitude * 16 + static_cast<std::uint32_t>(digit);
        }
    } else {
        const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
        std::uint64_t value = 0;
        for (; i < size; ++i) {
            if (text[i] < u'0' || text[i] > u'9')
                return false;
            value = value * 10 + static_cast<std::uint64_t>(text[i] - u'0');
            if (value > limit)
                return false;
        }
        magnitude = static_cast<std::uint32_t>(value);
    }
    // Hex values are 32-bit patterns ("$FFFFFFFF" is -1) and a sign negates them with wrap-around;
    // decimal values were range-checked above, so the same arithmetic is exact for them.
    result = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
    return true;
}

}  // namespace conversion::detail
