// The resumable decoding against the whole-text one and the literal one: random texts cut into random
// pieces, the decoding taken up again from marks made on the way, and decodings of two texts that end
// alike rejoined where the decoder says they go on alike. Every outcome must be the whole text's:
// the units, the stop, its place and the body of the conversion error.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/references.h"
#include "conversion/resumable_decoder.h"
#include "platform/exceptions.h"
#include "tests/conversion/converters.h"
#include "tests/conversion/random_text.h"

namespace orlavane_test {
namespace {

using conversion::DecodeMark;
using conversion::Numbering;
using conversion::ResumableDecoder;
using conversion::ResumeStop;

constexpr int kRounds = 4000;

ResumeStop StopOf(conversion::DecodeStop stop) {
    switch (stop) {
        case conversion::DecodeStop::Complete:
            return ResumeStop::None;
        case conversion::DecodeStop::CloserFirst:
            return ResumeStop::CloserFirst;
        case conversion::DecodeStop::EmptyReference:
            return ResumeStop::EmptyReference;
        case conversion::DecodeStop::NotAnInteger:
            return ResumeStop::NotAnInteger;
    }
    return ResumeStop::None;
}

// Many references, mostly whole, with the odd fault, stray ";" and loose "&#" between them.
std::u16string RandomInput(Engine& engine) {
    std::u16string text;
    for (std::size_t parts = 1 + Pick(engine, 6); parts > 0; --parts) {
        text += OneIn(engine, 3) ? conversion::EncodeReferences(RandomUnits(engine, 12))
                                 : RandomReferenceText(engine);
    }
    return text;
}

struct Decoding {
    std::u16string units;
    conversion::DecodeProblem problem;
};

// Feeds `text` in the given pieces; between pieces, now and then, the decoder is replaced by a new
// one that goes on from its mark, as a caller that kept only the mark would.
Decoding Resumed(std::u16string_view text, const std::vector<std::size_t>& cuts, Engine& engine,
                 Numbering numbering, std::size_t bodyLimit, bool bulk) {
    ResumableDecoder decoder(numbering, bodyLimit, bulk);
    Decoding run;
    std::size_t done = 0;
    for (const std::size_t length : cuts) {
        if (decoder.CanMark() && OneIn(engine, 3)) {
            const DecodeMark mark = decoder.Mark();
            EXPECT_EQ(mark.position, done);
            EXPECT_EQ(mark.units, run.units.size());
            decoder = ResumableDecoder(mark, numbering, bodyLimit, bulk);
        }
        std::vector<char16_t> out(ResumableDecoder::Capacity(length));
        const char16_t* end = decoder.Feed(text.substr(done, length), out.data());
        run.units.append(out.data(), static_cast<std::size_t>(end - out.data()));
        done += length;
    }
    run.problem = decoder.Problem();
    return run;
}

// The literal decoding's report, as the resumable decoding must give it: the units up to the stop,
// and, for the conversion error, the body cut to the limit and its whole length.
void ExpectSameAs(const Decoding& run, const reference::DecodeReport& expected, std::size_t bodyLimit) {
    ASSERT_EQ(run.units, expected.units);
    ASSERT_EQ(run.problem.stop, StopOf(expected.stop));
    if (expected.stop == conversion::DecodeStop::Complete)
        return;
    ASSERT_EQ(run.problem.position, expected.position);
    if (expected.stop == conversion::DecodeStop::NotAnInteger) {
        ASSERT_EQ(run.problem.bodyLength, expected.body.size());
        ASSERT_EQ(run.problem.body, expected.body.substr(0, bodyLimit));
    }
}

TEST(ResumableDecoding, AnyCutsAndMarksGiveTheWholeTextsDecoding) {
    Engine engine(2401);
    for (int round = 0; round < kRounds; ++round) {
        std::u16string text = RandomInput(engine);
        if (OneIn(engine, 4))
            text = LongPlainRun().encoding + text;
        const reference::DecodeReport expected = kReference.report(text);
        ASSERT_EQ(ReportFast(text), expected) << Hex(text);
        const std::vector<std::size_t> cuts = RandomCuts(engine, text.size());
        for (const std::size_t limit : {ResumableDecoder::kWholeBody, std::size_t{2}}) {
            for (const bool bulk : {true, false}) {
                SCOPED_TRACE(Hex(text) + " limit " + std::to_string(limit) + " bulk " + std::to_string(bulk));
                const Decoding run = Resumed(text, cuts, engine, Numbering::CodeUnits, limit, bulk);
                ExpectSameAs(run, expected, limit);
                if (run.problem.stop == ResumeStop::CloserFirst) {
                    ASSERT_EQ(run.problem.opener, text.find(conversion::RefOpen, expected.position));
                }
            }
        }
    }
}

// The faults of the window's live decoding, on the decoding itself: a ";" that ends a piece, with
// nothing after it in that piece, still abandons the decoding when the next piece brings a "&#", and
// a mark made after such a ";" says so.
TEST(ResumableDecoding, AStrayCloserAtAPiecesEndAbandonsAtTheNextOpener) {
    std::u16string a6552;
    for (int i = 0; i < 6552; ++i)
        a6552 += u"&#65;";
    const std::u16string pasted = a6552 + u"abc;&#66;";
    ASSERT_EQ(pasted.size(), 32769u);
    ASSERT_FALSE(conversion::DecodeReferences(pasted));
    // Up to the last ";" of the window's first chunk of 32 Ki units, as the window cut it.
    const std::size_t chunk = a6552.size() + 4;
    ResumableDecoder decoder;
    std::vector<char16_t> out(ResumableDecoder::Capacity(pasted.size()));
    char16_t* end = decoder.Feed(std::u16string_view(pasted).substr(0, chunk), out.data());
    EXPECT_EQ(end - out.data(), 6552);
    ASSERT_TRUE(decoder.CanMark());
    const DecodeMark mark = decoder.Mark();
    EXPECT_TRUE(mark.stray);
    EXPECT_EQ(mark.strayAt, chunk - 1);
    // A mark made right after a ";" that ended a reference has no stray ";": the decoding from
    // here does not go on as it did from there.
    EXPECT_FALSE(decoder.GoesOnAs(DecodeMark{chunk, 6552}));
    ResumableDecoder resumed(mark);
    resumed.Feed(std::u16string_view(pasted).substr(chunk), end);
    EXPECT_EQ(resumed.Problem().stop, ResumeStop::CloserFirst);
    EXPECT_EQ(resumed.Problem().position, chunk - 1);
    EXPECT_EQ(resumed.Problem().opener, chunk);
    decoder.Feed(std::u16string_view(pasted).substr(chunk), end);
    EXPECT_EQ(decoder.Problem().stop, ResumeStop::CloserFirst);

    // "&#65;" x 3000 with the "&#" of the 2,048th removed: at the place after its ";" the decoding
    // no longer goes on as it did in the text before the change.
    std::u16string a3000;
    for (int i = 0; i < 3000; ++i)
        a3000 += u"&#65;";
    const std::u16string changed = std::u16string(a3000).erase(2047 * 5, 2);
    ASSERT_FALSE(conversion::DecodeReferences(changed));
    ResumableDecoder before;
    std::vector<char16_t> room(ResumableDecoder::Capacity(a3000.size()));
    before.Feed(std::u16string_view(a3000).substr(0, 2048 * 5), room.data());
    ResumableDecoder after;
    after.Feed(std::u16string_view(changed).substr(0, 2048 * 5 - 2), room.data());
    EXPECT_EQ(after.Units(), 2047u);
    EXPECT_FALSE(after.GoesOnAs(before.Mark()));
    EXPECT_TRUE(before.GoesOnAs(DecodeMark{2048 * 5, 2048}));
}

// Two texts that end alike, decoded up to places where what follows is the same: where the decoder
// of the second says it goes on as the first did from its mark, the first decoding's units after the
// mark, joined to what the second has given, are the second text's whole decoding, and it stops the
// same way at the same place in the common part. The window rejoins its last Result so, after a
// change before the mark.
TEST(ResumableDecoding, WhereTheDecodingGoesOnAsFromAMarkTheRestRejoins) {
    Engine engine(2402);
    int rejoined = 0;
    // Texts that mostly decode, so that the common part is often reached.
    auto mostlyWhole = [&engine] {
        std::u16string text;
        for (std::size_t parts = 1 + Pick(engine, 5); parts > 0; --parts) {
            text += OneIn(engine, 4) ? RandomReferenceText(engine)
                                     : conversion::EncodeReferences(RandomUnits(engine, 8));
        }
        return text;
    };
    // How the text before the common part may end (a stray ";", a "&" that a "#" after it makes an
    // opener, a reference begun), and how the common part may begin.
    static constexpr std::array<std::u16string_view, 8> kEnds = {u"",  u";",     u"abc;", u"&",
                                                                 u"x", u"&#65;", u"&#1",  u"&#65;;"};
    static constexpr std::array<std::u16string_view, 5> kStarts = {u"", u"", u"#66;", u"#", u";"};
    for (int round = 0; round < kRounds; ++round) {
        const std::u16string tail = std::u16string(PickFrom(engine, kStarts)) + mostlyWhole();
        const std::u16string first = mostlyWhole() + std::u16string(PickFrom(engine, kEnds)) + tail;
        const std::u16string second = mostlyWhole() + std::u16string(PickFrom(engine, kEnds)) + tail;
        const std::size_t fromEnd = OneIn(engine, 2) ? tail.size() : Pick(engine, tail.size() + 1);
        const std::size_t a = first.size() - fromEnd;
        const std::size_t b = second.size() - fromEnd;
        std::vector<char16_t> out(ResumableDecoder::Capacity(first.size() + second.size()));
        ResumableDecoder x;
        x.Feed(std::u16string_view(first).substr(0, a), out.data());
        ResumableDecoder y;
        char16_t* end = y.Feed(std::u16string_view(second).substr(0, b), out.data());
        if (!x.CanMark() || y.Failed() || !y.GoesOnAs(x.Mark()))
            continue;
        ++rejoined;
        SCOPED_TRACE(Hex(first) + " / " + Hex(second) + " at " + std::to_string(a));
        const reference::DecodeReport one = kReference.report(first);
        const reference::DecodeReport two = kReference.report(second);
        ASSERT_EQ(two.stop, one.stop);
        ASSERT_EQ(two.units,
                  std::u16string(out.data(), end) + one.units.substr(static_cast<std::size_t>(x.Units())));
        if (one.stop == conversion::DecodeStop::Complete)
            continue;
        // A stray ";" from before the mark is each text's own.
        const bool strayBefore = one.stop == conversion::DecodeStop::CloserFirst && one.position < a;
        ASSERT_EQ(two.position, strayBefore ? y.Mark().strayAt : one.position - a + b);
    }
    EXPECT_GT(rejoined, kRounds / 20);  // the property was tried, not skipped
}

// The reduction on its own, against the integer syntax itself: every short body over the syntax's
// characters, followed by every short continuation, reads as the same number or fails the same way.
TEST(ResumableDecoding, ReducedBodiesBehaveAsTheWholeBodyAfterAnyText) {
    constexpr std::u16string_view kAlphabet = u" -0x1$F";
    auto parse = [](const std::u16string& body) -> std::optional<std::int32_t> {
        try {
            return conversion::ParseInt32(body);
        } catch (const platform::EConvertError&) {
            return std::nullopt;
        }
    };
    std::vector<std::u16string> texts = {u""};
    for (std::size_t begin = 0, length = 1; length <= 3; ++length) {
        const std::size_t end = texts.size();
        for (std::size_t i = begin; i < end; ++i) {
            for (const char16_t c : kAlphabet)
                texts.push_back(texts[i] + c);
        }
        begin = end;
    }
    std::vector<std::u16string> continuations;
    for (const std::u16string& text : texts) {
        if (text.size() <= 2)
            continuations.push_back(text);
    }
    for (const std::u16string& body : texts) {
        // Each behind runs long enough to be cut back.
        for (const std::u16string& padded :
             {body, u"   " + body, u"000" + body, u" -000" + body, u"$000" + body, u"0x00" + body}) {
            const std::optional<std::u16string> reduced = conversion::detail::ReduceBody(padded);
            for (const std::u16string& more : continuations) {
                const std::optional<std::int32_t> expected = parse(padded + more);
                if (!reduced) {
                    ASSERT_FALSE(expected) << platform::ToUtf8(padded + more);
                    continue;
                }
                ASSERT_EQ(parse(*reduced + more), expected)
                    << platform::ToUtf8(padded) << " reduced to " << platform::ToUtf8(*reduced) << " then "
                    << platform::ToUtf8(more);
            }
        }
    }
}

// --- code points ---------------------------------------------------------------------------------

// Numbers that need two units, that are no code point, or that stand just inside the range one unit
// holds, in the spellings that reach them (leading zeros and spaces, signs, hexadecimal).
std::u16string RandomWideReference(Engine& engine) {
    static constexpr std::u16string_view kBodies[] = {
        u"65535", u"65536",      u"60000",   u"99999",     u"128512",  u"1114111", u"1114112", u"0065536",
        u"00065", u"x1F600",     u"X10FFFF", u"$110000",   u"0x10000", u" 65536",  u"-1",      u"+65",
        u"59999", u"2147483647", u"12345",   u"000000065", u"1",       u"6553",    u"65530",   u"70000",
    };
    std::u16string body(kBodies[Pick(engine, std::size(kBodies))]);
    return u"&#" + body + u";";
}

std::u16string RandomCodePointInput(Engine& engine) {
    std::u16string text;
    for (std::size_t parts = 1 + Pick(engine, 8); parts > 0; --parts) {
        switch (Pick(engine, 4)) {
            case 0:
                text += RandomWideReference(engine);
                break;
            case 1:
                text += RandomReferenceText(engine);
                break;
            default:
                // Plain references long enough to fill a few of the scan's blocks.
                text += conversion::EncodeReferences(RandomUnits(engine, 30));
                break;
        }
    }
    return text;
}

// With code points the kernels run only up to a reference whose number may need two units; the
// machine that reads unit by unit decides the rest. Both must agree, wherever the text is cut.
TEST(ResumableDecoding, CodePointsInBulkAgreeWithUnitByUnit) {
    Engine engine(2403);
    for (int round = 0; round < kRounds; ++round) {
        const std::u16string text = RandomCodePointInput(engine);
        const std::vector<std::size_t> cuts =
            OneIn(engine, 3) ? std::vector<std::size_t>{text.size()} : RandomCuts(engine, text.size());
        Engine same(static_cast<std::uint32_t>(round));
        const Decoding bulk =
            Resumed(text, cuts, same, Numbering::CodePoints, ResumableDecoder::kWholeBody, true);
        Engine again(static_cast<std::uint32_t>(round));
        const Decoding slow =
            Resumed(text, cuts, again, Numbering::CodePoints, ResumableDecoder::kWholeBody, false);
        SCOPED_TRACE(Hex(text));
        ASSERT_EQ(bulk.units, slow.units);
        ASSERT_EQ(bulk.problem.stop, slow.problem.stop);
        ASSERT_EQ(bulk.problem.position, slow.problem.position);
        ASSERT_EQ(bulk.problem.body, slow.problem.body);
        ASSERT_EQ(bulk.problem.value, slow.problem.value);
    }
}

// Each wide number at every place across the scan's blocks of 64 units, behind plain references of
// one to five digits: the bulk decoding finds it wherever it falls.
TEST(ResumableDecoding, CodePointsFoundAtEveryPlaceInABlock) {
    // Numbers below 60000, so that no block of them alone looks wide.
    const std::u16string plain = conversion::EncodeReferences(u"A\u00e9\u4e00\t\u27107");
    for (const std::u16string_view body :
         {u"65536", u"60000", u"128512", u"0065536", u"x1F600", u" 70000", u"0X10000", u"-5", u"1114112"}) {
        for (std::size_t at = 0; at < 140; ++at) {
            std::u16string text = plain + plain + plain + plain + plain + plain + plain;
            text.insert(std::min(at, text.size()), u"&#" + std::u16string(body) + u";" + plain);
            // Only at a reference's start, where the inserted one reads as a reference.
            if (at > 0 && at < text.size() && text[at - 1] != u';')
                continue;
            Engine unused(1);
            const Decoding bulk = Resumed(text, {text.size()}, unused, Numbering::CodePoints,
                                          ResumableDecoder::kWholeBody, true);
            const Decoding slow = Resumed(text, {text.size()}, unused, Numbering::CodePoints,
                                          ResumableDecoder::kWholeBody, false);
            ASSERT_EQ(bulk.units, slow.units) << platform::ToUtf8(body) << " at " << at;
            ASSERT_EQ(bulk.problem.stop, slow.problem.stop) << platform::ToUtf8(body) << " at " << at;
            ASSERT_EQ(bulk.problem.position, slow.problem.position) << platform::ToUtf8(body) << " at " << at;
        }
    }
}

}  // namespace
}  // namespace orlavane_test
