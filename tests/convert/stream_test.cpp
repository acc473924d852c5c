// The streaming converter against the whole-text one: random texts, cut into random pieces down to
// single units and bytes, must give what the converter gives for the whole text, stop for stop and
// offset for offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/internal/reference_table.h"
#include "conversion/kernel_registry.h"
#include "conversion/references.h"
#include "convert/reference_stream.h"
#include "convert/stream_converter.h"
#include "platform/exceptions.h"
#include "tests/conversion/each_kernel.h"
#include "tests/conversion/random_text.h"
#include "tests/convert/stream_helpers.h"

namespace {

using convert::Numbering;
using convert::ReferenceStop;
using convert::ReferenceStreamDecoder;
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

// The stream's own bulk paths (the UTF-8 reader and writer) run on the converter's kernels: these
// suites run once on each.
class StreamEncoding : public orlavane_test::EachKernel {};
class StreamDecoding : public orlavane_test::EachKernel {};

constexpr int kRounds = 3000;

// Several of the converter tests' reference texts in a row, so that a text holds many references.
std::u16string RandomDecoderInput(Engine& engine) {
    std::u16string text;
    const std::size_t parts = 1 + Pick(engine, 6);
    for (std::size_t i = 0; i < parts; ++i) {
        text += OneIn(engine, 4) ? conversion::EncodeReferences(orlavane_test::RandomUnits(engine, 12))
                                 : orlavane_test::RandomReferenceText(engine);
    }
    return text;
}

struct Streamed {
    std::u16string units;
    convert::ReferenceProblem problem;
};

Streamed StreamUnits(std::u16string_view text, const std::vector<std::size_t>& cuts, Numbering numbering,
                     std::size_t bodyLimit, bool bulk) {
    ReferenceStreamDecoder decoder(numbering, bodyLimit, bulk);
    Streamed result;
    std::size_t done = 0;
    for (const std::size_t length : cuts) {
        std::vector<char16_t> out(ReferenceStreamDecoder::Capacity(length));
        const char16_t* end = decoder.Feed(text.substr(done, length), out.data());
        result.units.append(out.data(), static_cast<std::size_t>(end - out.data()));
        done += length;
    }
    result.problem = decoder.Problem();
    return result;
}

ReferenceStop StopOf(conversion::DecodeStop stop) {
    switch (stop) {
        case conversion::DecodeStop::Complete:
            return ReferenceStop::None;
        case conversion::DecodeStop::CloserFirst:
            return ReferenceStop::CloserFirst;
        case conversion::DecodeStop::EmptyReference:
            return ReferenceStop::EmptyReference;
        case conversion::DecodeStop::NotAnInteger:
            return ReferenceStop::NotAnInteger;
    }
    return ReferenceStop::None;
}

std::string Hex(std::u16string_view text) {
    std::string hex;
    for (const char16_t unit : text) {
        char piece[8];
        std::snprintf(piece, sizeof piece, "%04x ", static_cast<unsigned>(unit));
        hex += piece;
    }
    return hex;
}

// Every stop and every unit, with the converter's own decoding between pieces and without it, and
// with a body limit so small that long bodies are kept only in their reduced form.
TEST(ReferenceStream, AnyCutsGiveTheWholeTextsDecoding) {
    Engine engine(18);
    for (int round = 0; round < kRounds; ++round) {
        const std::u16string text = RandomDecoderInput(engine);
        std::u16string whole;
        const conversion::DecodeStatus status = conversion::TryDecodeReferences(text, whole);
        const std::vector<std::size_t> cuts = RandomCuts(engine, text.size());
        for (const std::size_t limit : {ReferenceStreamDecoder::kBodyLimit, std::size_t{2}}) {
            for (const bool bulk : {true, false}) {
                SCOPED_TRACE("text " + Hex(text) + " limit " + std::to_string(limit) + " bulk " +
                             std::to_string(bulk));
                const Streamed streamed = StreamUnits(text, cuts, Numbering::CodeUnits, limit, bulk);
                ASSERT_EQ(streamed.units, whole);
                ASSERT_EQ(streamed.problem.stop, StopOf(status.stop));
                if (status.stop == conversion::DecodeStop::Complete)
                    continue;
                ASSERT_EQ(streamed.problem.position, status.position);
                if (status.stop == conversion::DecodeStop::CloserFirst) {
                    ASSERT_EQ(streamed.problem.opener, text.find(conversion::RefOpen, status.position));
                }
                if (status.stop == conversion::DecodeStop::NotAnInteger) {
                    ASSERT_EQ(streamed.problem.bodyLength, status.body.size());
                    ASSERT_EQ(streamed.problem.body, status.body.substr(0, limit));
                }
            }
        }
    }
}

// Bodies far longer than the limit that are still numbers: leading spaces and zeros by the
// thousand, across pieces.
TEST(ReferenceStream, LongBodiesReadAsTheSameNumber) {
    const std::u16string zeros(5000, u'0');
    const std::u16string spaces(5000, u' ');
    struct Case {
        std::u16string text;
        std::optional<char16_t> unit;  // nothing: the conversion error
    };
    const Case cases[] = {
        {u"&#" + spaces + u"65;", u'A'},
        {u"&#" + spaces + u"-" + zeros + u"1;", u'\xffff'},
        {u"&#" + zeros + u"65;", u'A'},
        {u"&#" + zeros + u"x41;", std::nullopt},
        {u"&#0x" + zeros + u"41;", u'A'},
        {u"&#$" + zeros + u"FFFFFFFF;", u'\xffff'},
        {u"&#$" + zeros + u"1FFFFFFFF;", std::nullopt},
        {u"&#" + zeros + u"2147483648;", std::nullopt},
        {u"&#" + spaces + u"+" + spaces + u"1;", std::nullopt},
        {u"&#" + zeros + u";", u'\0'},
    };
    for (const Case& c : cases) {
        for (const std::size_t limit : {std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
            Engine engine(static_cast<std::uint32_t>(limit));
            const Streamed streamed =
                StreamUnits(c.text, RandomCuts(engine, c.text.size()), Numbering::CodeUnits, limit, true);
            SCOPED_TRACE(std::string(platform::ToUtf8(c.text.substr(c.text.size() - 12))) + " limit " +
                         std::to_string(limit));
            if (c.unit) {
                EXPECT_EQ(streamed.problem.stop, ReferenceStop::None);
                EXPECT_EQ(streamed.units, std::u16string(1, *c.unit));
            } else {
                EXPECT_EQ(streamed.problem.stop, ReferenceStop::NotAnInteger);
                EXPECT_EQ(streamed.problem.bodyLength, c.text.size() - 3);
                EXPECT_EQ(streamed.problem.body, c.text.substr(2, limit));
            }
        }
    }
}

// --- bytes ---------------------------------------------------------------------------------------

std::string Narrow(std::u16string_view ascii) {
    return std::string(ascii.begin(), ascii.end());
}

// One reference per code point, the surrogates of a pair joined and a lone one kept: what
// --code-points writes, spelt out.
std::string CodePointReferences(std::u16string_view text) {
    std::string references;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (convert::IsHighSurrogate(text[i]) && i + 1 < text.size() &&
            convert::IsLowSurrogate(text[i + 1])) {
            c = convert::JoinSurrogates(text[i], text[i + 1]);
            ++i;
        }
        references += "&#" + std::to_string(c) + ";";
    }
    return references;
}

TEST_P(StreamEncoding, AnyCutsGiveTheWholeTextsEncoding) {
    Engine engine(1801);
    for (int round = 0; round < kRounds; ++round) {
        std::u16string text = orlavane_test::RandomUnits(engine, 40);
        for (const TextEncoding encoding :
             {TextEncoding::Utf8, TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
            // UTF-8 cannot hold a lone surrogate, so such a text has no UTF-8 form to start from.
            if (encoding == TextEncoding::Utf8 && HasLoneSurrogate(text))
                continue;
            const std::string input = InEncoding(text, encoding);
            const std::vector<std::size_t> cuts = RandomCuts(engine, input.size());
            SCOPED_TRACE("text " + Hex(text) + " in " + std::string(convert::EncodingName(encoding)));
            const Converted units = Feed(convert::StreamEncoder(encoding, Numbering::CodeUnits), input, cuts);
            ASSERT_FALSE(units.error);
            ASSERT_EQ(units.bytes, Narrow(conversion::EncodeReferences(text)));
            const Converted points =
                Feed(convert::StreamEncoder(encoding, Numbering::CodePoints), input, cuts);
            ASSERT_FALSE(points.error);
            ASSERT_EQ(points.bytes, CodePointReferences(text));
        }
    }
}

// Malformed input, wherever it is cut, stops at the same byte, having written the same.
// The rooms the converters ask for never wrap round to a small one, which a 32-bit size_t would reach
// for a block of 512 MiB: up to eight bytes a byte of text, and a unit a reference's four bytes.
TEST(StreamRooms, NeverWrapForSizesNearTheEnd) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    for (const std::size_t size : {std::size_t{0}, std::size_t{1} << 20, kMax / 8 - 6, kMax / 8 - 5, kMax / 8,
                                   kMax / 2, kMax - 1, kMax}) {
        const std::size_t encoding = convert::StreamEncoder::Capacity(size);
        EXPECT_TRUE(encoding == kMax || encoding / 8 >= size + 4) << size;
        EXPECT_GE(convert::StreamDecoder::Capacity(size), size / 4) << size;
        EXPECT_GE(ReferenceStreamDecoder::Capacity(size), size / 4) << size;
    }
}

TEST_P(StreamEncoding, MalformedInputStopsAtTheSameByteAnyCut) {
    Engine engine(1802);
    static constexpr std::string_view kBytes[] = {"a",    "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                                  "\x80", "\xc0",     "\xed\xa0",     "\xf4\x90",
                                                  "\xe2", "\xf0\x9f", "\xff",         ";"};
    for (int round = 0; round < kRounds; ++round) {
        std::string input;
        for (std::size_t n = Pick(engine, 12); n > 0; --n)
            input += kBytes[Pick(engine, std::size(kBytes))];
        for (const TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Utf16Le}) {
            const Converted whole =
                Feed(convert::StreamEncoder(encoding, Numbering::CodeUnits), input, {input.size()});
            const Converted cut = Feed(convert::StreamEncoder(encoding, Numbering::CodeUnits), input,
                                       RandomCuts(engine, input.size()));
            ASSERT_EQ(cut.bytes, whole.bytes);
            ASSERT_EQ(cut.error.has_value(), whole.error.has_value());
            if (whole.error) {
                ASSERT_EQ(cut.error->offset, whole.error->offset);
            }
        }
    }
}

// --- the encoder's window kernels -------------------------------------------------------------

// Text in one script or in all of them, changing word by word: the mixes the window kernels have
// separate paths for (ASCII runs, two-, three- and four-byte sequences, and the leads with narrower
// second bytes: E0, ED, F0, F4).
std::u16string MixedText(Engine& engine, std::size_t words, int mix) {
    auto character = [&](int kind) -> std::u16string {
        switch (kind) {
            case 0:
                return std::u16string(1, static_cast<char16_t>(0x20 + Pick(engine, 0x5f)));
            case 1:
                return std::u16string(1, static_cast<char16_t>(0x80 + Pick(engine, 0x780)));
            case 2: {
                // The edges of E0 (U+0800..), ED (..U+D7FF) and EF (..U+FFFF) as often as the middle.
                static constexpr char16_t kEdges[] = {0x0800, 0x0fff, 0x1000, 0xd7ff, 0xe000, 0xfffd, 0xffff};
                return std::u16string(1, OneIn(engine, 3)
                                             ? kEdges[Pick(engine, std::size(kEdges))]
                                             : static_cast<char16_t>(0x4e00 + Pick(engine, 0x5200)));
            }
            default: {
                static constexpr std::uint32_t kEdges[] = {0x10000, 0x3ffff,  0x40000,
                                                           0xfffff, 0x100000, 0x10ffff};
                const std::uint32_t c = OneIn(engine, 3)
                                            ? kEdges[Pick(engine, std::size(kEdges))]
                                            : 0x1f600 + static_cast<std::uint32_t>(Pick(engine, 0x50));
                const std::uint32_t above = c - 0x10000;
                return {static_cast<char16_t>(0xd800 + (above >> 10)),
                        static_cast<char16_t>(0xdc00 + (above & 0x3ff))};
            }
        }
    };
    std::u16string text;
    for (std::size_t w = 0; w < words; ++w) {
        const int kind = mix < 4 ? mix : static_cast<int>(Pick(engine, 4));
        for (std::size_t n = 1 + Pick(engine, 6); n > 0; --n)
            text += character(kind);
        text += OneIn(engine, 10) ? u'\n' : u' ';
    }
    return text;
}

// The units of `text` whose UTF-8 form is the first `bytes` bytes of its own.
std::u16string UnitsOfUtf8Prefix(std::u16string_view text, std::size_t bytes) {
    std::size_t units = 0;
    while (units < text.size() && Utf8(text.substr(0, units)).size() < bytes)
        ++units;
    return std::u16string(text.substr(0, units));
}

// Each kernel this processor runs, on its own: what it takes is whole, valid sequences, written as
// the converter writes them; it takes all but the last few bytes of valid text; and it never takes a
// malformed byte, nor a four-byte sequence when told to leave them.
TEST(EncodeWindows, EveryKernelTakesExactlyTheValidTextItCan) {
    const conversion::detail::ReferenceTable& table = conversion::detail::References();
    static constexpr std::string_view kBad[] = {"\x80",
                                                "\xbf",
                                                "\xc0\x80",
                                                "\xc1\xbf",
                                                "\xe0\x9f\xbf",
                                                "\xed\xa0\x80",
                                                "\xf0\x8f\xbf\xbf",
                                                "\xf4\x90\x80\x80",
                                                "\xf5\x80",
                                                "\xff",
                                                "\xc3",
                                                "\xe4\xb8",
                                                "\xf0\x9f\x98"};
    Engine engine(1805);
    for (int round = 0; round < 600; ++round) {
        const std::u16string text = MixedText(engine, 4 + Pick(engine, 40), round % 5);
        std::string input = Utf8(text);
        std::optional<std::size_t> badAt;
        if (OneIn(engine, 2)) {
            badAt = Pick(engine, input.size() + 1);
            // At a character's start, so that the bytes before it stay valid.
            while (*badAt > 0 && (static_cast<unsigned char>(input[*badAt]) & 0xc0) == 0x80)
                --*badAt;
            input.insert(*badAt, kBad[Pick(engine, std::size(kBad))]);
        }
        const std::size_t fourAt = input.find_first_of("\xf0\xf1\xf2\xf3\xf4");
        for (const conversion::detail::Kernel path : conversion::detail::AvailableKernels()) {
            const std::string name = conversion::detail::KernelName(path);
            const conversion::detail::ReadUtf8Kernel kernel = conversion::detail::KernelsOf(path).read_utf8;
            for (const bool pairs : {true, false}) {
                SCOPED_TRACE(name + " pairs " + std::to_string(pairs) + " text " + Hex(text));
                std::vector<char> out(8 * input.size() + 16);
                std::size_t used = 0;
                const char* end = kernel(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                                         used, out.data(), table.bytes, table.lengths.data(), pairs);
                ASSERT_LE(used, input.size());
                const std::string taken = input.substr(0, used);
                const Converted whole = Feed(convert::StreamEncoder(TextEncoding::Utf8, Numbering::CodeUnits),
                                             taken, {taken.size()});
                ASSERT_FALSE(whole.error);
                ASSERT_EQ(std::string(out.data(), static_cast<std::size_t>(end - out.data())), whole.bytes);
                std::size_t most = badAt.value_or(input.size());
                if (!pairs)
                    most = std::min(most, fourAt == std::string::npos ? input.size() : fourAt);
                ASSERT_LE(used, most);
                // A window of 64 and the bytes its last sequence may reach beyond it.
                ASSERT_GE(used + 64 + 2 + 3, most);
            }
        }
    }
}

// The encoder with its kernels, cut at every offset of texts a few windows long and with a
// malformed sequence at every offset: the same references and the same error offset as whole.
TEST_P(StreamEncoding, EveryCutAndEveryMalformedOffsetNearWindowEdges) {
    Engine engine(1806);
    static constexpr std::string_view kBad[] = {"\x80", "\xc0\xaf", "\xed\xbf\xbf", "\xf4\x90\x80\x80",
                                                "\xe2\x82"};
    for (int mix = 0; mix < 5; ++mix) {
        const std::u16string text = MixedText(engine, 30, mix);
        const std::string input = Utf8(text);
        SCOPED_TRACE("mix " + std::to_string(mix) + " text " + Hex(text));
        for (const Numbering numbering : {Numbering::CodeUnits, Numbering::CodePoints}) {
            const std::string expected = numbering == Numbering::CodeUnits
                                             ? Narrow(conversion::EncodeReferences(text))
                                             : CodePointReferences(text);
            for (std::size_t cut = 0; cut <= input.size(); ++cut) {
                const Converted streamed = Feed(convert::StreamEncoder(TextEncoding::Utf8, numbering), input,
                                                {cut, input.size() - cut});
                ASSERT_FALSE(streamed.error) << cut;
                ASSERT_EQ(streamed.bytes, expected) << cut;
            }
        }
        for (std::size_t at = 0; at <= std::min<std::size_t>(input.size(), 100); ++at) {
            if (at < input.size() && (static_cast<unsigned char>(input[at]) & 0xc0) == 0x80)
                continue;
            for (const std::string_view bad : kBad) {
                std::string broken = input;
                broken.insert(at, bad);
                const Converted streamed =
                    Feed(convert::StreamEncoder(TextEncoding::Utf8, Numbering::CodeUnits), broken,
                         {broken.size()});
                ASSERT_TRUE(streamed.error) << at;
                ASSERT_EQ(streamed.error->offset, at);
                ASSERT_EQ(streamed.bytes, Narrow(conversion::EncodeReferences(UnitsOfUtf8Prefix(text, at))));
            }
        }
    }
}

// Decoding the references of every mix back to UTF-8 and UTF-16, cut at every offset: runs of ASCII,
// of other units and of surrogate pairs, which the writers take in bulk, come back exactly.
TEST_P(StreamDecoding, EveryMixComesBackAtEveryCut) {
    Engine engine(1807);
    for (int mix = 0; mix < 5; ++mix) {
        const std::u16string text = MixedText(engine, 40, mix);
        const std::string references = Narrow(conversion::EncodeReferences(text));
        SCOPED_TRACE("mix " + std::to_string(mix) + " text " + Hex(text));
        for (std::size_t cut = 0; cut <= references.size(); cut += 1 + cut / 64) {
            for (const TextEncoding encoding :
                 {TextEncoding::Utf8, TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
                const Converted decoded = Feed(convert::StreamDecoder(encoding, Numbering::CodeUnits),
                                               references, {cut, references.size() - cut});
                ASSERT_FALSE(decoded.error) << cut;
                ASSERT_EQ(decoded.bytes, InEncoding(text, encoding)) << cut;
            }
        }
    }
}

// What the byte decoder must say for a text, worked out from the whole-text decoding: its result in
// the encoding, or the first thing that stops it. A lone surrogate stops it where the result shows
// it is lone, unless the decoding stopped before that could be told.
Converted ExpectedDecoding(std::u16string_view text, TextEncoding encoding) {
    std::u16string units;
    const conversion::DecodeStatus status = conversion::TryDecodeReferences(text, units);
    // Units of the text to bytes of its UTF-8 form.
    std::vector<std::uint64_t> byteAt(text.size() + 1, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool pair =
            convert::IsHighSurrogate(text[i]) && i + 1 < text.size() && convert::IsLowSurrogate(text[i + 1]);
        byteAt[i + 1] = byteAt[i] + (pair                               ? 4
                                     : convert::IsLowSurrogate(text[i]) ? 0
                                                                        : Utf8(text.substr(i, 1)).size());
    }
    Converted expected;
    const bool complete = status.stop == conversion::DecodeStop::Complete;
    if (encoding == TextEncoding::Utf8) {
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t unit = units[i];
            const bool pairs = convert::IsHighSurrogate(unit) && i + 1 < units.size() &&
                               convert::IsLowSurrogate(units[i + 1]);
            if (pairs) {
                ++i;
                continue;
            }
            const bool lone = convert::IsLowSurrogate(unit) ||
                              (convert::IsHighSurrogate(unit) && (i + 1 < units.size() || complete));
            if (!lone)
                continue;
            // The reference of unit i: the decoding's i-th.
            std::size_t at = 0;
            std::size_t opener = 0;
            for (std::size_t k = 0; k <= i; ++k) {
                opener = text.find(conversion::RefOpen, at);
                at = text.find(conversion::RefClose, opener) + 1;
            }
            expected.bytes = Utf8(units.substr(0, i));
            expected.error =
                StreamError{StreamError::Kind::LoneSurrogate, byteAt[opener], 0, encoding, {}, 0, unit};
            return expected;
        }
        expected.bytes = Utf8(units);
    } else {
        expected.bytes = Utf16(units, encoding);
    }
    if (complete)
        return expected;
    StreamError error;
    error.offset = byteAt[status.position];
    switch (status.stop) {
        case conversion::DecodeStop::Complete:
            break;
        case conversion::DecodeStop::CloserFirst:
            error.kind = StreamError::Kind::CloserFirst;
            error.opener = byteAt[text.find(conversion::RefOpen, status.position)];
            break;
        case conversion::DecodeStop::EmptyReference:
            error.kind = StreamError::Kind::EmptyReference;
            break;
        case conversion::DecodeStop::NotAnInteger:
            error.kind = StreamError::Kind::NotAnInteger;
            error.body = Utf8(status.body);
            error.bodyLength = error.body.size();
            break;
    }
    // A high surrogate last before the stop waits for a partner it never gets: the stop is reported.
    if (encoding == TextEncoding::Utf8 && !units.empty() && convert::IsHighSurrogate(units.back()))
        expected.bytes = Utf8(units.substr(0, units.size() - 1));
    expected.error = error;
    return expected;
}

TEST_P(StreamDecoding, AnyCutsGiveTheWholeTextsDecoding) {
    Engine engine(1803);
    for (int round = 0; round < kRounds; ++round) {
        const std::u16string text = RandomDecoderInput(engine);
        if (HasLoneSurrogate(text))
            continue;
        const std::string input = Utf8(text);
        const std::vector<std::size_t> cuts = RandomCuts(engine, input.size());
        for (const TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Utf16Be}) {
            SCOPED_TRACE("text " + Hex(text) + " to " + std::string(convert::EncodingName(encoding)));
            const Converted expected = ExpectedDecoding(text, encoding);
            const Converted streamed =
                Feed(convert::StreamDecoder(encoding, Numbering::CodeUnits), input, cuts);
            ASSERT_EQ(streamed.bytes, expected.bytes);
            ASSERT_EQ(streamed.error.has_value(), expected.error.has_value());
            if (!expected.error)
                continue;
            EXPECT_EQ(static_cast<int>(streamed.error->kind), static_cast<int>(expected.error->kind));
            EXPECT_EQ(streamed.error->offset, expected.error->offset);
            EXPECT_EQ(streamed.error->opener, expected.error->opener);
            EXPECT_EQ(streamed.error->body, expected.error->body);
            EXPECT_EQ(streamed.error->bodyLength, expected.error->bodyLength);
            EXPECT_EQ(streamed.error->value, expected.error->value);
        }
    }
}

// Encoding with one reference per code point and decoding that gives every text back, pieces cut
// anywhere, a pair's two references split over pieces included.
TEST_P(StreamDecoding, CodePointsComeBackWhole) {
    Engine engine(1804);
    for (int round = 0; round < kRounds; ++round) {
        std::u16string text = orlavane_test::RandomUnits(engine, 30);
        for (char16_t& unit : text) {
            if (HasLoneSurrogate(std::u16string_view(&unit, 1)))
                unit = u'\u00e9';
        }
        if (OneIn(engine, 2))
            text += u"\U0001F600\U0010FFFF";
        const std::string references = CodePointReferences(text);
        const Converted decoded = Feed(convert::StreamDecoder(TextEncoding::Utf8, Numbering::CodePoints),
                                       references, RandomCuts(engine, references.size()));
        ASSERT_FALSE(decoded.error) << references;
        ASSERT_EQ(decoded.bytes, Utf8(text)) << references;
    }
}

ORLAVANE_ON_EACH_KERNEL(StreamEncoding);
ORLAVANE_ON_EACH_KERNEL(StreamDecoding);

}  // namespace
