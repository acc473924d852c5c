// The modes for documents against literal models of them, written as plainly as the rules read:
// random texts cut into random pieces must give the model's bytes and the model's stop, and the two
// directions must give every input back byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "convert/keep_text_decoder.h"
#include "convert/stream_converter.h"
#include "tests/conversion/random_text.h"
#include "tests/convert/stream_helpers.h"

namespace {

using convert::KeepTextDecoder;
using convert::Numbering;
using convert::ReferenceStyle;
using convert::StreamEncoder;
using convert::StreamError;
using convert::TextEncoding;
using orlavane_stream_test::Converted;
using orlavane_stream_test::Feed;
using orlavane_stream_test::HasLoneSurrogate;
using orlavane_stream_test::InEncoding;
using orlavane_stream_test::RandomCuts;
using orlavane_stream_test::Utf16;
using orlavane_stream_test::Utf8;
using orlavane_test::Engine;
using orlavane_test::OneIn;
using orlavane_test::Pick;

constexpr int kRounds = 2000;
constexpr TextEncoding kEncodings[] = {TextEncoding::Utf8, TextEncoding::Utf16Le, TextEncoding::Utf16Be};
// The one pairing of the two flags not listed is both off; the tests below that need the default
// encoding build a StreamEncoder without a style instead.
constexpr ReferenceStyle kStyles[] = {{true, false}, {false, true}, {true, true}};

std::string Hex(std::string_view bytes) {
    std::string hex;
    for (const char c : bytes) {
        char piece[4];
        // The cast keeps a negative char from being widened to eight hex digits: 0xff must print
        // as "ff ", not "ffffffff". Two digits, a space and the terminator fill the four chars of
        // piece exactly.
        std::snprintf(piece, sizeof piece, "%02x ", static_cast<unsigned char>(c));
        hex += piece;
    }
    return hex;
}

// --- the encoder's model --------------------------------------------------------------------------

std::string Reference(std::uint32_t value, bool hex) {
    // Both forms are written without leading zeros, and hex as a small x with capital digits,
    // because the encoder's bytes are compared with these exactly: 233 gives "&#233;" or "&#xE9;".
    if (!hex)
        return "&#" + std::to_string(value) + ";";
    char digits[16];
    std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(value));
    return std::string("&#x") + digits + ";";
}

// Unit by unit (or code point by code point, a pair joined, a lone surrogate on its own): kept or
// referenced, as the options say.
std::string EncodeModel(std::u16string_view text, Numbering numbering, ReferenceStyle style) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t value = text[i];
        // The bound is checked before the next unit is read, so a high surrogate that ends the
        // text stays on its own. With CodeUnits a pair is never joined: U+1F600 gives 55357 and
        // 56832 there, and the single value 128512 with CodePoints.
        if (numbering == Numbering::CodePoints && convert::IsHighSurrogate(text[i]) && i + 1 < text.size() &&
            convert::IsLowSurrogate(text[i + 1])) {
            value = convert::JoinSurrogates(text[i], text[i + 1]);
            // The low half is already inside value; without this step it would be written a second
            // time as a reference of its own.
            ++i;
        }
        // "&" has to be referenced even when ASCII is kept. Left bare, a text that already holds
        // the characters "&#65;" would come out unchanged and be decoded to "A" on the way back.
        // DEL, 0x7f, lies just past the range and is referenced like the other controls.
        const bool kept = (value >= 0x20 && value <= 0x7e && value != '&') || value == '\t' ||
                          value == '\n' || value == '\r';
        if (style.keepAscii && kept)
            out += static_cast<char>(value);
        else
            out += Reference(value, style.hex);
    }
    return out;
}

// Texts whose UTF-8 is long enough for the window kernels, with ASCII in every class the keeping
// tells apart (printable, "&", TAB, LF, CR, other controls, DEL) over-represented.
std::u16string RandomText(Engine& engine) {
    // "&" stands twice, so it is drawn twice as often as its neighbours. With "#", "x", "0" and
    // ";" also in the set, a text can hold stretches that look like references themselves.
    static constexpr std::u16string_view kAscii = u"a Z~!&&\t\n\r\x01\x1f\x7f;#x0";
    std::u16string text = orlavane_test::RandomUnits(engine, OneIn(engine, 3) ? 300 : 40);
    // Overwriting one half of a surrogate pair leaves the other half alone, so callers have to
    // test the finished text with HasLoneSurrogate before asking for its UTF-8.
    for (char16_t& unit : text) {
        if (OneIn(engine, 2))
            unit = kAscii[Pick(engine, kAscii.size())];
    }
    return text;
}

TEST(StreamEncoderStyles, AnyCutsGiveTheModelsReferences) {
    // The seed is fixed, so the same rounds are drawn on each run and a failing one can be met
    // again. Adding or moving a draw changes the texts that follow it.
    Engine engine(2501);
    for (int round = 0; round < kRounds; ++round) {
        const std::u16string text = RandomText(engine);
        for (const TextEncoding encoding : kEncodings) {
            if (encoding == TextEncoding::Utf8 && HasLoneSurrogate(text))
                continue;  // no UTF-8 form to start from
            const std::string input = InEncoding(text, encoding);
            // Drawn once per input and shared by the styles and numberings below, so that these
            // differ in their options only and not in where the pieces end.
            const std::vector<std::size_t> cuts = RandomCuts(engine, input.size());
            for (const ReferenceStyle style : kStyles) {
                for (const Numbering numbering : {Numbering::CodeUnits, Numbering::CodePoints}) {
                    SCOPED_TRACE("input " + Hex(input) + " keepAscii " + std::to_string(style.keepAscii) +
                                 " hex " + std::to_string(style.hex));
                    const Converted encoded = Feed(StreamEncoder(encoding, numbering, style), input, cuts);
                    ASSERT_FALSE(encoded.error);
                    ASSERT_EQ(encoded.bytes, EncodeModel(text, numbering, style));
                }
            }
        }
    }
}

// Malformed input stops where the default encoding stops, having written the model's references of
// what came before.
TEST(StreamEncoderStyles, MalformedInputStopsWhereTheDefaultStops) {
    Engine engine(2502);
    // Six well-formed pieces, then six that are malformed alone: a stray continuation byte, a byte
    // that starts no sequence, the start of an encoded surrogate, the start of a value past
    // U+10FFFF, a cut sequence, and 0xff. Neighbours can still join, as "\xe2" and two "\x80" make
    // the valid U+2000, so whether an input is malformed is learnt from the default encoder and
    // not assumed from the pieces.
    static constexpr std::string_view kBytes[] = {
        "a",    "&",    "\t",       "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
        "\x80", "\xc0", "\xed\xa0", "\xf4\x90", "\xe2",         "\xff"};
    for (int round = 0; round < kRounds; ++round) {
        std::string input;
        // Pick can give 0, as its use as an index shows, so empty inputs are among the rounds.
        for (std::size_t n = Pick(engine, OneIn(engine, 4) ? 120 : 12); n > 0; --n)
            input += kBytes[Pick(engine, std::size(kBytes))];
        // The yardstick is fed in one piece and the styled encoder in random ones, so a stop that
        // depended on the cuts would show up as a difference too.
        const Converted plain =
            Feed(convert::StreamEncoder(TextEncoding::Utf8, Numbering::CodeUnits), input, {input.size()});
        const std::size_t end = plain.error ? static_cast<std::size_t>(plain.error->offset) : input.size();
        // The units before the stop, read back from the default encoding's references.
        std::u16string before;
        // The default output holds nothing but decimal references, so each "&#" found opens one
        // and stoul stops at its ";". From "&#233;&#8364;" come the units 0xe9 and 0x20ac. The
        // numbering is CodeUnits, so each number fits a char16_t.
        for (std::size_t at = 0; (at = plain.bytes.find("&#", at)) != std::string::npos; at += 2)
            before += static_cast<char16_t>(std::stoul(plain.bytes.substr(at + 2)));
        for (const ReferenceStyle style : kStyles) {
            SCOPED_TRACE("input " + Hex(input));
            const Converted cut = Feed(StreamEncoder(TextEncoding::Utf8, Numbering::CodeUnits, style), input,
                                       RandomCuts(engine, input.size()));
            // Both must fail or neither: only then may the offset of cut.error be read below.
            ASSERT_EQ(cut.error.has_value(), plain.error.has_value());
            if (plain.error) {
                ASSERT_EQ(cut.error->offset, end);
            }
            // Checked after an error as well, since what was written before the stop is part of
            // the promise.
            ASSERT_EQ(cut.bytes, EncodeModel(before, Numbering::CodeUnits, style));
        }
    }
}

// --- the keeping decoder's model ------------------------------------------------------------------

struct Unit {
    char16_t value;
    // Both halves of a code point above U+FFFF carry the same opener. It becomes the offset of a
    // LoneSurrogate error, so that the error points into the input and not into the decoded text.
    std::optional<std::size_t> opener;  // the "&#" of the reference that gave it; none for text
};

// Every position tried against the two forms, longest digits first; whatever is no reference is a
// character of text. Malformed UTF-8 ends the text where it begins, and is reported after what the
// text before it gives.
Converted KeepTextModel(const std::string& input, TextEncoding encoding, Numbering numbering) {
    // A number above the limit is no error in this model, it is simply no reference: "&#128512;"
    // stays text with CodeUnits and becomes U+1F600 with CodePoints.
    const std::uint64_t limit = numbering == Numbering::CodeUnits ? 0xffff : 0x10ffff;
    std::optional<std::size_t> malformed;
    // A first pass only looks for the place where the UTF-8 breaks; a length of zero or less marks
    // it.
    for (std::size_t i = 0; i < input.size();) {
        const auto sequence = convert::detail::ReadUtf8(
            reinterpret_cast<const unsigned char*>(input.data()) + i, input.size() - i);
        if (sequence.length <= 0) {
            malformed = i;
            break;
        }
        i += static_cast<std::size_t>(sequence.length);
    }
    // What is left consists of whole sequences. The second pass relies on this: it steps on by the
    // sequence's length and would not move forward on a malformed one.
    const std::string text = input.substr(0, malformed.value_or(input.size()));
    // The digit count includes leading zeros, so 32 digits are a reference and 33 are text,
    // whatever their value. The "x" is not counted.
    static const std::regex reference("&#([0-9]{1,32}|[xX][0-9A-Fa-f]{1,32});");
    std::vector<Unit> units;
    for (std::size_t i = 0; i < text.size();) {
        std::smatch match;
        // match_continuous ties the match to position i. Without it the search would run on to a
        // later reference and the text in between would be lost.
        if (std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), match, reference,
                              std::regex_constants::match_continuous)) {
            const std::string digits = match[1].str();
            const bool hex = digits[0] == 'x' || digits[0] == 'X';
            std::uint64_t value = 0;
            for (const char c : hex ? digits.substr(1) : digits) {
                // Base 16 serves both forms, as the digits 0 to 9 have the same value in either.
                value = value * (hex ? 16 : 10) +
                        static_cast<std::uint64_t>(std::stoi(std::string(1, c), nullptr, 16));
                // Capping after each digit keeps 32 digits from overflowing 64 bits, and a value
                // once over the limit stays over it. With the limit 65535, "655360" reaches 65536
                // at its fifth digit, then 655360, which is capped to 65536 again and refused.
                value = std::min(value, limit + 1);
            }
            // A refused number falls through to the text branch below, which takes the "&" alone;
            // the scan then goes on at the "#".
            if (value <= limit) {
                if (value >= 0x10000) {
                    // For 0x1f600 the remainder is 0xf600: its upper bits, 0x3d, give 0xd83d and
                    // its lower ten, 0x200, give 0xde00. Values from 0xd800 to 0xdfff skip this
                    // branch and are stored as bare halves, to be joined or reported further down.
                    units.push_back({static_cast<char16_t>(0xd800 + ((value - 0x10000) >> 10)), i});
                    units.push_back({static_cast<char16_t>(0xdc00 + ((value - 0x10000) & 0x3ff)), i});
                } else {
                    units.push_back({static_cast<char16_t>(value), i});
                }
                i += static_cast<std::size_t>(match.length(0));
                continue;
            }
        }
        const auto sequence = convert::detail::ReadUtf8(
            reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
        const std::uint32_t c = sequence.codePoint;
        if (c >= 0x10000) {
            units.push_back({static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10)), std::nullopt});
            units.push_back({static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)), std::nullopt});
        } else {
            units.push_back({static_cast<char16_t>(c), std::nullopt});
        }
        i += static_cast<std::size_t>(sequence.length);
    }
    Converted expected;
    std::u16string all;
    for (const Unit& unit : units)
        all += unit.value;
    // UTF-16 can hold half a pair, so only the UTF-8 output has to be searched for one.
    if (encoding != TextEncoding::Utf8) {
        expected.bytes = Utf16(all, encoding);
    } else {
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t u = units[i].value;
            // Halves join whatever gave them, so two references in a row make one character. The
            // low half is stepped over here, or the next turn would take it for a lone one.
            if (convert::IsHighSurrogate(u) && i + 1 < units.size() &&
                convert::IsLowSurrogate(units[i + 1].value)) {
                ++i;
                continue;
            }
            if (u >= 0xd800 && u <= 0xdfff) {
                expected.bytes = Utf8(all.substr(0, i));
                // The opener is there to be read: valid UTF-8 holds no surrogates, so text brings
                // only whole pairs, and a half left alone must come from a reference.
                expected.error =
                    StreamError{StreamError::Kind::LoneSurrogate, *units[i].opener, 0, encoding, {}, 0, u};
                // Returning here passes over a malformed byte found earlier. That byte lies behind
                // all the units, so the lone half is the first error met.
                return expected;
            }
        }
        expected.bytes = Utf8(all);
    }
    // The encoding named is UTF-8 even when the output is UTF-16, because it is the input that is
    // broken.
    if (malformed)
        expected.error =
            StreamError{StreamError::Kind::MalformedText, *malformed, 0, TextEncoding::Utf8, {}, 0, 0};
    return expected;
}

// Pieces of HTML-like text: references of both forms at the edges of each numbering's range and of
// the surrogates, the syntax's characters alone, runs of digits around the longest kept, other
// text, and now and then a malformed byte.
std::string RandomDocument(Engine& engine) {
    static constexpr std::uint32_t kValues[] = {
        0,      9,      38,     65,     0xe9,    0xd7ff,  0xd800,   0xd83d,   0xdbff,    0xdc00,
        0xde00, 0xdfff, 0xfffd, 0xffff, 0x10000, 0x1f600, 0x10ffff, 0x110000, 0xffffffff};
    static constexpr std::string_view kPieces[] = {
        "&", "#", "x", "X", ";", "&#",   "&#x",   "&#X",      "0",
        "9", "a", "F", "g", " ", "AT&T", "&amp;", "\xc3\xa9", "\xf0\x9f\x98\x80",
        "\n"};
    std::string text;
    for (std::size_t n = 1 + Pick(engine, 16); n > 0; --n) {
        switch (Pick(engine, 8)) {
            case 0:
            case 1:
            case 2: {
                const std::uint32_t value = kValues[Pick(engine, std::size(kValues))];
                // A quarter of the references get 28 to 35 zeros, which puts their length on both
                // sides of 32 digits: "65" with 30 zeros is still a reference, with 31 it is text.
                const std::string zeros(OneIn(engine, 4) ? 28 + Pick(engine, 8) : Pick(engine, 2), '0');
                char digits[16];
                if (OneIn(engine, 2))
                    std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
                else
                    std::snprintf(digits, sizeof digits, OneIn(engine, 2) ? "x%X" : "X%x",
                                  static_cast<unsigned>(value));
                std::string body = digits;
                // The zeros go behind the "x"; put before it, they would make "0x41", which
                // neither form allows.
                body.insert(body[0] == 'x' || body[0] == 'X' ? 1 : 0, zeros);
                // A missing ";" does not settle the matter: the next piece may be a ";" or further
                // digits, so the reference can still be completed or changed.
                text += "&#" + body + (OneIn(engine, 8) ? "" : ";");
                break;
            }
            case 3:
                if (OneIn(engine, 6)) {
                    // No piece starts with a continuation byte, so "\xe2\x82" is never completed
                    // by what follows and both choices stay malformed.
                    text += OneIn(engine, 2) ? "\xff" : "\xe2\x82";
                    break;
                }
                [[fallthrough]];
            default:
                text += kPieces[Pick(engine, std::size(kPieces))];
                break;
        }
    }
    return text;
}

TEST(KeepTextDecoder, AnyCutsGiveTheModelsText) {
    Engine engine(2503);
    for (int round = 0; round < 3 * kRounds; ++round) {
        const std::string input = RandomDocument(engine);
        const std::vector<std::size_t> cuts = RandomCuts(engine, input.size());
        for (const TextEncoding encoding : kEncodings) {
            for (const Numbering numbering : {Numbering::CodeUnits, Numbering::CodePoints}) {
                SCOPED_TRACE("input '" + input + "' " + Hex(input) + " to " +
                             std::string(convert::EncodingName(encoding)) + " code points " +
                             std::to_string(numbering == Numbering::CodePoints));
                const Converted expected = KeepTextModel(input, encoding, numbering);
                const Converted decoded = Feed(KeepTextDecoder(encoding, numbering), input, cuts);
                // Compared as hex so that a failure shows each byte, including controls and the
                // zero bytes of UTF-16.
                ASSERT_EQ(Hex(decoded.bytes), Hex(expected.bytes));
                ASSERT_EQ(decoded.error.has_value(), expected.error.has_value());
                // Past this point both errors are known to be present, so they may be
                // dereferenced.
                if (!expected.error)
                    continue;
                ASSERT_EQ(static_cast<int>(decoded.error->kind), static_cast<int>(expected.error->kind));
                ASSERT_EQ(decoded.error->offset, expected.error->offset);
                ASSERT_EQ(decoded.error->value, expected.error->value);
            }
        }
    }
}

// The cases that say what the modes are for.
TEST(KeepTextDecoder, DecodesOnlyTheNumericForms) {
    struct Case {
        std::string input;
        Numbering numbering;
        std::string text;
    };
    // Between them the rows fix the edges: a pair of halves joins under either numbering while
    // 128512 needs CodePoints; spaces, signs, "$" and "0x" make no reference; 32 digits are read
    // and 33 are not; and an opener that comes to nothing does not swallow the "&#" right behind
    // it, so "&#&#66;" gives "&#B".
    const Case cases[] = {
        {"Hello &#1055;&#1088;&#1080; AT&T &amp; 5;6 &#x41;&#X42;", Numbering::CodeUnits,
         "Hello \xd0\x9f\xd1\x80\xd0\xb8 AT&T &amp; 5;6 AB"},
        {"&#55357;&#56832; &#128512; &#x1F600;", Numbering::CodeUnits,
         "\xf0\x9f\x98\x80 &#128512; &#x1F600;"},
        {"&#55357;&#56832; &#128512; &#x1F600;", Numbering::CodePoints,
         "\xf0\x9f\x98\x80 \xf0\x9f\x98\x80 \xf0\x9f\x98\x80"},
        {"&#;&#x;&# 65;&#65 ;&#-1;&#+1;&#$41;&#0x41;&#65", Numbering::CodeUnits,
         "&#;&#x;&# 65;&#65 ;&#-1;&#+1;&#$41;&#0x41;&#65"},
        {"&#00000000000000000000000000000065;&#000000000000000000000000000000065;", Numbering::CodeUnits,
         "A&#000000000000000000000000000000065;"},
        {"&&#65;&#&#66;&#x&#67;", Numbering::CodeUnits, "&A&#B&#xC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Converted decoded =
            Feed(KeepTextDecoder(TextEncoding::Utf8, c.numbering), c.input, {c.input.size()});
        EXPECT_FALSE(decoded.error);
        EXPECT_EQ(decoded.bytes, c.text);
    }
}

// --- both ways ------------------------------------------------------------------------------------

// Every text comes back byte for byte: --keep-ascii (with or without --hex) through --keep-text, and
// --hex through the default decoding, with the same numbering on both sides; UTF-16 keeps lone
// surrogates too.
TEST(Modes, EveryInputComesBackByteForByte) {
    Engine engine(2504);
    for (int round = 0; round < kRounds; ++round) {
        const std::u16string text = RandomText(engine);
        for (const TextEncoding encoding : kEncodings) {
            if (encoding == TextEncoding::Utf8 && HasLoneSurrogate(text))
                continue;
            const std::string input = InEncoding(text, encoding);
            for (const ReferenceStyle style : kStyles) {
                for (const Numbering numbering : {Numbering::CodeUnits, Numbering::CodePoints}) {
                    SCOPED_TRACE("input " + Hex(input) + " keepAscii " + std::to_string(style.keepAscii) +
                                 " hex " + std::to_string(style.hex));
                    const Converted encoded = Feed(StreamEncoder(encoding, numbering, style), input,
                                                   RandomCuts(engine, input.size()));
                    ASSERT_FALSE(encoded.error);
                    const std::vector<std::size_t> cuts = RandomCuts(engine, encoded.bytes.size());
                    // This decoder is given the output of all three styles, the one without kept
                    // ASCII included, since text made of references alone is only a special case
                    // for it.
                    const Converted kept = Feed(KeepTextDecoder(encoding, numbering), encoded.bytes, cuts);
                    ASSERT_FALSE(kept.error);
                    ASSERT_EQ(Hex(kept.bytes), Hex(input));
                    // The default decoding drops whatever stands outside references, so characters
                    // kept as ASCII would not come back through it.
                    if (style.keepAscii)
                        continue;
                    const Converted plain =
                        Feed(convert::StreamDecoder(encoding, numbering), encoded.bytes, cuts);
                    ASSERT_FALSE(plain.error);
                    ASSERT_EQ(Hex(plain.bytes), Hex(input));
                }
            }
        }
    }
}

}  // namespace
