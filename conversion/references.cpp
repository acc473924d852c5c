#include "conversion/references.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/exceptions.h"

namespace conversion {
namespace {

// "&#65535;" is the longest reference the encoder writes.
constexpr std::size_t kMaxRefLength = RefOpen.size() + 5 + RefClose.size();
static_assert(kMaxRefLength == 8);

// Every reference the encoder can write, ready to copy. Encoding then costs one table read and one
// fixed-size copy per code unit, which keeps megabyte pastes instant on every keystroke.
struct EncodeTable {
    std::array<std::array<char16_t, kMaxRefLength>, 65536> refs;
    std::array<std::uint8_t, 65536> lengths;
};

const EncodeTable& Encodings() {
    static const auto* const table = [] {
        auto* t = new EncodeTable{};
        for (std::uint32_t unit = 0; unit < 65536; ++unit) {
            char16_t digits[5];
            std::size_t count = 0;
            std::uint32_t rest = unit;
            do {
                digits[count++] = static_cast<char16_t>(u'0' + rest % 10);
                rest /= 10;
            } while (rest != 0);
            auto& ref = t->refs[unit];
            std::size_t at = 0;
            for (char16_t c : RefOpen)
                ref[at++] = c;
            while (count > 0)
                ref[at++] = digits[--count];
            for (char16_t c : RefClose)
                ref[at++] = c;
            t->lengths[unit] = static_cast<std::uint8_t>(at);
        }
        return t;
    }();
    return *table;
}

[[noreturn]] void ThrowNotAnInteger(std::u16string_view text) {
    std::u16string message;
    message.reserve(text.size() + 34);
    message.append(u"''").append(text).append(u"'' is not a valid integer value");
    throw platform::EConvertError(std::move(message));
}

constexpr bool IsDecimalDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

constexpr int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The decoder keeps only the low 16 bits of a reference's number.
constexpr char16_t LowUnit(std::uint32_t value) {
    return static_cast<char16_t>(value & 0xFFFFu);
}

}  // namespace

std::u16string EncodeReferences(std::u16string_view input) {
    const EncodeTable& table = Encodings();
    std::size_t total = 0;
    for (char16_t unit : input)
        total += table.lengths[unit];

    std::u16string result(total, u'\0');
    char16_t* out = result.data();
    std::size_t i = 0;
    // Whole table rows are copied while they fit; the row's unused tail is overwritten by the next one.
    for (std::size_t room = total; i < input.size() && room >= kMaxRefLength; ++i) {
        const char16_t unit = input[i];
        std::memcpy(out, table.refs[unit].data(), kMaxRefLength * sizeof(char16_t));
        out += table.lengths[unit];
        room -= table.lengths[unit];
    }
    for (; i < input.size(); ++i) {
        const char16_t unit = input[i];
        std::memcpy(out, table.refs[unit].data(), table.lengths[unit] * sizeof(char16_t));
        out += table.lengths[unit];
    }
    return result;
}

DecodeOutcome DecodeReferences(std::u16string_view input) {
    // Each reference takes a working text up to and including the first ";" and drops it; here that
    // working text is just the index `pos` into the input, so nothing is ever copied or erased.
    const char16_t* const text = input.data();
    const std::size_t size = input.size();
    std::u16string result;
    result.reserve(size / (RefOpen.size() + 1 + RefClose.size()));
    std::size_t pos = 0;
    while (pos < size) {
        // The common case, a plain decimal reference right here: with no more than nine digits the
        // number cannot leave the accepted range, so it is read without the general parser.
        if (size - pos >= 4 && text[pos] == u'&' && text[pos + 1] == u'#') {
            std::size_t at = pos + 2;
            const std::size_t limit = std::min(size, at + 9);
            std::uint32_t value = 0;
            while (at < limit && IsDecimalDigit(text[at])) {
                value = value * 10 + static_cast<std::uint32_t>(text[at] - u'0');
                ++at;
            }
            if (at > pos + 2 && at < size && text[at] == u';') {
                result.push_back(LowUnit(value));
                pos = at + 1;
                continue;
            }
        }

        const std::size_t open = input.find(RefOpen, pos);
        if (open == std::u16string_view::npos)
            break;
        const std::size_t close = input.find(RefClose, pos);
        if (close == std::u16string_view::npos)
            break;
        // A closer before the next opener: the whole call is given up, whatever was decoded so far.
        if (close < open)
            return std::nullopt;
        // The first closer ends the reference, so its body is everything after the opener before it,
        // which may well hold another "&#".
        const std::u16string_view body = input.substr(open + RefOpen.size(), close - open - RefOpen.size());
        if (body.empty())
            return std::nullopt;
        result.push_back(LowUnit(static_cast<std::uint32_t>(ParseInt32(body))));
        pos = close + RefClose.size();
    }
    return result;
}

std::u16string ExtractBetween(std::u16string& source, std::u16string_view opener,
                              std::u16string_view closer) {
    if (source.empty())
        return std::u16string(EmptyText);
    std::size_t start = 0;
    if (!opener.empty()) {
        start = source.find(opener);
        if (start == std::u16string::npos)
            return std::u16string(EmptyText);
    }
    source.erase(0, start + opener.size());
    std::size_t end = source.size();
    if (!closer.empty()) {
        end = source.find(closer);
        if (end == std::u16string::npos)
            return std::u16string(EmptyText);
    }
    std::u16string between = source.substr(0, end);
    source.erase(0, end + closer.size());
    return between;
}

std::int32_t ParseInt32(std::u16string_view text) {
    const std::size_t size = text.size();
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
        ThrowNotAnInteger(text);

    std::uint32_t magnitude = 0;
    if (hex) {
        // 32 bits at most: a ninth significant digit would push bits out of the top.
        for (; i < size; ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0 || magnitude > 0x0FFFFFFFu)
                ThrowNotAnInteger(text);
            magnitude = magnitude * 16 + static_cast<std::uint32_t>(digit);
        }
    } else {
        const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
        std::uint64_t value = 0;
        for (; i < size; ++i) {
            if (!IsDecimalDigit(text[i]))
                ThrowNotAnInteger(text);
            value = value * 10 + static_cast<std::uint64_t>(text[i] - u'0');
            if (value > limit)
                ThrowNotAnInteger(text);
        }
        magnitude = static_cast<std::uint32_t>(value);
    }
    // Hex values are 32-bit patterns ("$FFFFFFFF" is -1) and a sign negates them with wrap-around;
    // decimal values were range-checked above, so the same arithmetic is exact for them.
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

}  // namespace conversion
