/*
 * Turns UTF-16 text into a run of decimal references, one per code unit between RefOpen and
 * RefClose, and turns such references back into units. Both decoders repeatedly cut the text up to
 * the first closer off the front of a working copy, take the number out with ExtractBetween and
 * read it with ParseInt32. Text outside the references is dropped. DecodeReferences gives no
 * result for a misplaced closer or an empty reference and lets the conversion error through, while
 * DecodeReferencesReporting returns the units read so far with the reason and place of the stop.
 */
#include "tests/reference/reference_converter.h"

#include <cstddef>
#include <string>

#include "platform/exceptions.h"

namespace reference {

namespace {

using conversion::EmptyText;
using conversion::RefClose;
using conversion::RefOpen;

// The text operations the rules are written in. Positions count code units from 1; a search gives the
// first occurrence from the start, or 0.
std::size_t Pos(std::u16string_view needle, std::u16string_view haystack) {
    const std::size_t found = haystack.find(needle);
    return found == std::u16string_view::npos ? 0 : found + 1;
}

// The index must be at least 1, since 0 would wrap to a huge offset and make substr throw. A count
// past the end is cut to what is left.
std::u16string Copy(std::u16string_view text, std::size_t index, std::size_t count) {
    return std::u16string(text.substr(index - 1, count));
}

void Delete(std::u16string& text, std::size_t index, std::size_t count) {
    text.erase(index - 1, count);
}

// The message quotes the whole text as passed in, leading spaces and sign included: 6x gives
// ''6x'' is not a valid integer value.
[[noreturn]] void ThrowNotAnInteger(std::u16string_view text) {
    throw platform::EConvertError(u"''" + std::u16string(text) + u"'' is not a valid integer value");
}

bool IsDecimalDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// -1 for anything that is not a hex digit.
int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

}  // namespace

std::u16string EncodeReferences(std::u16string_view input) {
    std::u16string result;
    for (std::size_t position = 1; position <= input.size(); ++position) {
        // Works on code units, not characters, so U+1F600 becomes two references, 55357 and 56832.
        const unsigned value = input[position - 1];
        const std::string digits = std::to_string(value);
        result += RefOpen;
        result += std::u16string(digits.begin(), digits.end());
        result += RefClose;
    }
    return result;
}

conversion::DecodeOutcome DecodeReferences(std::u16string_view input) {
    std::u16string s(input);
    std::u16string r;
    for (;;) {
        const std::size_t p = Pos(RefOpen, s);
        if (p == 0) {
            return r;
        }
        const std::size_t q = Pos(RefClose, s);
        if (q == 0) {
            return r;
        }
        // Position of the closer's last unit. If that is not beyond the opener's start, the closer
        // stands wholly before the opener.
        const std::size_t e = q + RefClose.size() - 1;
        if (e <= p) {
            return std::nullopt;
        }
        std::u16string ref = Copy(s, p, e - p + 1);
        Delete(s, 1, e);
        const std::u16string body = ExtractBetween(ref, RefOpen, RefClose);
        if (body == EmptyText) {
            return std::nullopt;
        }
        const std::int32_t n = ParseInt32(body);
        // Reduces the number modulo 65536 through unsigned arithmetic, so out-of-range values
        // wrap: 65601 gives 65 and -1 gives 65535.
        r.push_back(static_cast<char16_t>(static_cast<std::uint32_t>(n) % 65536u));
        if (s.empty()) {
            return r;
        }
    }
}

DecodeReport DecodeReferencesReporting(std::u16string_view input) {
    using conversion::DecodeStop;
    std::u16string s(input);
    DecodeReport report;
    // How many units of the input have been deleted from the front of the working copy: a position
    // in it is this many units further on in the input.
    std::size_t deleted = 0;
    for (;;) {
        const std::size_t p = Pos(RefOpen, s);
        const std::size_t q = Pos(RefClose, s);
        if (p == 0 || q == 0) {
            // Running out of complete references leaves stop at its initial value; position then
            // tells how much input was consumed.
            report.position = deleted;
            return report;
        }
        const std::size_t e = q + RefClose.size() - 1;
        if (e <= p) {
            report.stop = DecodeStop::CloserFirst;
            // Positions here are 1-based but the report is 0-based, hence the -1: with 10 units
            // deleted and q at 3, the closer is at index 12.
            report.position = deleted + q - 1;
            return report;
        }
        std::u16string ref = Copy(s, p, e - p + 1);
        const std::u16string body = ExtractBetween(ref, RefOpen, RefClose);
        if (body == EmptyText) {
            report.stop = DecodeStop::EmptyReference;
            report.position = deleted + p - 1;
            return report;
        }
        std::int32_t n = 0;
        try {
            n = ParseInt32(body);
        } catch (const platform::EConvertError&) {
            report.stop = DecodeStop::NotAnInteger;
            report.position = deleted + p - 1;
            report.body = body;
            return report;
        }
        report.units.push_back(static_cast<char16_t>(static_cast<std::uint32_t>(n) % 65536u));
        Delete(s, 1, e);
        // Advanced only after the number was read, so the failure exits above still point at the
        // opener of the reference at fault.
        deleted += e;
        if (s.empty()) {
            report.position = deleted;
            return report;
        }
    }
}

// Consumes source through the closer and returns what stood between: a[b]c with [ and ] returns b
// and leaves c. Without the opener source is unchanged; without the closer it has already lost
// everything through the opener. The delimiters must not be views into source, which is erased
// while they are in use.
std::u16string ExtractBetween(std::u16string& source, std::u16string_view opener,
                              std::u16string_view closer) {
    if (source.empty()) {
        return std::u16string(EmptyText);
    }
    const std::size_t i = opener.empty() ? 1 : Pos(opener, source);
    if (i == 0) {
        return std::u16string(EmptyText);
    }
    Delete(source, 1, i + opener.size() - 1);
    // An empty closer means up to the end of the text, where Pos would match at 1 and yield
    // nothing.
    const std::size_t j = closer.empty() ? source.size() + 1 : Pos(closer, source);
    if (j == 0) {
        return std::u16string(EmptyText);
    }
    std::u16string t = Copy(source, 1, j - 1);
    Delete(source, 1, j + closer.size() - 1);
    return t;
}

// Accepts leading spaces, one sign, then decimal digits or hex digits after 0x, $ or x. Anything
// else, trailing spaces included, throws EConvertError.
std::int32_t ParseInt32(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ') {
        ++i;
    }

    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    const std::u16string_view number = text.substr(i);
    std::size_t digits_start = 0;
    if (number.starts_with(u"0x") || number.starts_with(u"0X")) {
        digits_start = 2;
    } else if (number.starts_with(u"$") || number.starts_with(u"x") || number.starts_with(u"X")) {
        digits_start = 1;
    }

    if (digits_start != 0) {
        const std::u16string_view digits = number.substr(digits_start);
        if (digits.empty()) {
            ThrowNotAnInteger(text);
        }
        std::uint32_t value = 0;
        for (const char16_t c : digits) {
            const int digit = HexDigitValue(c);
            // Checked before multiplying, so the top four bits are still free: eight F digits
            // pass, a ninth significant digit throws, and leading zeros don't count.
            if (digit < 0 || value > 0x0FFFFFFFu) {
                ThrowNotAnInteger(text);
            }
            value = value * 16u + static_cast<std::uint32_t>(digit);
        }
        if (negative) {
            value = 0u - value;
        }
        // Hex covers the full 32 bits and wraps into the sign, so $FFFFFFFF is -1, whereas decimal
        // 4294967295 is refused.
        return static_cast<std::int32_t>(value);
    }

    if (number.empty()) {
        ThrowNotAnInteger(text);
    }
    // The magnitude of the most negative value is one more than the largest positive one, so the
    // limit is checked against 2^31 while reading and tightened for positive numbers at the end.
    constexpr std::uint64_t kMagnitudeLimit = 2147483648u;
    std::uint64_t magnitude = 0;
    for (const char16_t c : number) {
        if (!IsDecimalDigit(c)) {
            ThrowNotAnInteger(text);
        }
        magnitude = magnitude * 10u + static_cast<std::uint64_t>(c - u'0');
        // Checking after each digit keeps magnitude small enough that the next multiplication
        // cannot overflow 64 bits, however long the text.
        if (magnitude > kMagnitudeLimit) {
            ThrowNotAnInteger(text);
        }
    }
    if (!negative && magnitude == kMagnitudeLimit) {
        ThrowNotAnInteger(text);
    }
    // Negated in 64 bits because 2147483648 does not fit a positive int32_t, though its negative
    // does.
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(value);
}

}  // namespace reference
