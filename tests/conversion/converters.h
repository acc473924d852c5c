// The two converters every table runs against: the fast one the program uses, and the literal one
// it is checked against. A table that passes for both pins the fast code and the checker to the
// same behaviour, so the random comparisons can trust the checker.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "conversion/references.h"
#include "platform/exceptions.h"
#include "tests/reference/reference_converter.h"

namespace orlavane_test {

struct Converter {
    const char* name;
    std::u16string (*encode)(std::u16string_view);
    conversion::DecodeOutcome (*decode)(std::u16string_view);
    std::u16string (*extract_between)(std::u16string&, std::u16string_view, std::u16string_view);
    std::int32_t (*parse_int32)(std::u16string_view);
};

inline const Converter kFast{"Fast", conversion::EncodeReferences, conversion::DecodeReferences,
                             conversion::ExtractBetween, conversion::ParseInt32};
inline const Converter kReference{"Reference", reference::EncodeReferences, reference::DecodeReferences,
                                  reference::ExtractBetween, reference::ParseInt32};

inline void PrintTo(const Converter& converter, std::ostream* os) {
    *os << converter.name;
}

// All three ways a decoding can end, as one comparable value.
struct Decoded {
    enum class Kind { Result, Abandoned, Error };
    Kind kind = Kind::Result;
    std::u16string text;  // the result, or the message of the conversion error

    friend bool operator==(const Decoded&, const Decoded&) = default;
};

inline Decoded Result(std::u16string_view text) {
    return {Decoded::Kind::Result, std::u16string(text)};
}
inline Decoded Abandoned() {
    return {Decoded::Kind::Abandoned, {}};
}
inline std::u16string NotAnIntegerMessage(std::u16string_view body) {
    return u"''" + std::u16string(body) + u"'' is not a valid integer value";
}
// The conversion error for a reference whose body is `body`.
inline Decoded ErrorFor(std::u16string_view body) {
    return {Decoded::Kind::Error, NotAnIntegerMessage(body)};
}

// Only EConvertError is an expected way out; anything else escapes and fails the test.
inline Decoded Decode(const Converter& converter, std::u16string_view input) {
    try {
        conversion::DecodeOutcome outcome = converter.decode(input);
        if (!outcome) {
            return Abandoned();
        }
        return {Decoded::Kind::Result, std::move(*outcome)};
    } catch (const platform::EConvertError& e) {
        return {Decoded::Kind::Error, e.Message()};
    }
}

// Every unit as four hex digits: what a failing random input is reported as, so it can be pasted back.
inline std::string Hex(std::u16string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char16_t unit : text) {
        if (!out.empty()) {
            out += ' ';
        }
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += kDigits[(unit >> shift) & 0xF];
        }
    }
    return out;
}

inline void PrintTo(const Decoded& decoded, std::ostream* os) {
    switch (decoded.kind) {
        case Decoded::Kind::Result:
            *os << "Result(" << platform::ToUtf8(decoded.text) << ") [" << Hex(decoded.text) << "]";
            break;
        case Decoded::Kind::Abandoned:
            *os << "Abandoned";
            break;
        case Decoded::Kind::Error:
            *os << "EConvertError(" << platform::ToUtf8(decoded.text) << ")";
            break;
    }
}

}  // namespace orlavane_test
