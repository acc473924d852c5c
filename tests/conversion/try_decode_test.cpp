// The decoding that reports how it ended instead of throwing: each way it stops, where, with which
// body, and what it wrote up to there, on every path and in the literal converter alike.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/references.h"
#include "tests/conversion/converters.h"

namespace orlavane_test {
namespace {

using conversion::DecodeStop;
using namespace std::literals;

struct ReportCase {
    std::u16string_view input;
    DecodeReport expected;
};

class TryDecodeTest : public ::testing::TestWithParam<Converter> {};

TEST_P(TryDecodeTest, StopsPositionsAndUnits) {
    const std::vector<ReportCase> cases = {
        {u"", {DecodeStop::Complete, 0, u"", u""}},
        {u"&#65;&#66;", {DecodeStop::Complete, 10, u"", u"AB"}},
        // Complete tells how far the references went: text, a stray ";" or an unfinished reference
        // after the last one is left over.
        {u"&#65;xyz", {DecodeStop::Complete, 5, u"", u"A"}},
        {u"&#65;abc;", {DecodeStop::Complete, 5, u"", u"A"}},
        {u"&#65;&#66", {DecodeStop::Complete, 5, u"", u"A"}},
        {u"&#65;&#", {DecodeStop::Complete, 5, u"", u"A"}},
        {u"x&#65;y&#66;z", {DecodeStop::Complete, 12, u"", u"AB"}},
        {u"abc", {DecodeStop::Complete, 0, u"", u""}},
        {u"&# 65;&#x42;", {DecodeStop::Complete, 12, u"", u"AB"}},
        // The other stops name the ";" that stands first, or the "&#" of the reference.
        {u";&#65;", {DecodeStop::CloserFirst, 0, u"", u""}},
        {u"&#65;;&#66;", {DecodeStop::CloserFirst, 5, u"", u"A"}},
        {u"&#65;a;b&#66;", {DecodeStop::CloserFirst, 6, u"", u"A"}},
        {u"&#65;&amp;&#66;", {DecodeStop::CloserFirst, 9, u"", u"A"}},
        {u"&#65;&#;", {DecodeStop::EmptyReference, 5, u"", u"A"}},
        {u"&#65;x&#;65;", {DecodeStop::EmptyReference, 6, u"", u"A"}},
        {u"&#65;&#6x;&#66;", {DecodeStop::NotAnInteger, 5, u"6x", u"A"}},
        {u"&#&#65;", {DecodeStop::NotAnInteger, 0, u"&#65", u""}},
        {u"&#65;&#66 ;", {DecodeStop::NotAnInteger, 5, u"66 ", u"A"}},
        {u"&#2147483648;", {DecodeStop::NotAnInteger, 0, u"2147483648", u""}},
        {u"&#65;&#1&#2;", {DecodeStop::NotAnInteger, 5, u"1&#2", u"A"}},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "input " << platform::ToUtf8(c.input) << " [" << Hex(c.input) << "]");
        EXPECT_EQ(GetParam().report(c.input), c.expected);
        // After a long run of plain references, the stop is met where a block path hands over.
        EXPECT_EQ(GetParam().report(LongPlainRun().encoding + std::u16string(c.input)),
                  AfterLongPlainRun(c.expected))
            << "after a long run of plain references";
    }
}

// A flaw at each place of a long run, so that every stop falls at every offset within a block.
TEST_P(TryDecodeTest, StopAtEveryPlaceOfALongRun) {
    const std::u16string run =
        conversion::EncodeReferences(u"\t\u00e9\u4e00\uffffA c\u2710\u0001\u03e8"s) +
        conversion::EncodeReferences(u"\u4e00\u4e01\u4e02\u4e03\u4e04\u4e05\u4e06\u4e07");
    std::u16string text = run + run + run;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        for (const std::u16string_view flaw : {u";"sv, u"&#;"sv, u"&#x;"sv, u"&#1"sv, u"z"sv}) {
            const std::u16string input = std::u16string(text).insert(at, flaw);
            ASSERT_EQ(GetParam().report(input), reference::DecodeReferencesReporting(input))
                << "flaw at " << at << ": " << Hex(input);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Converters, TryDecodeTest, ::testing::ValuesIn(TableConverters()),
                         [](const auto& info) { return std::string(info.param.name); });

// TryDecodeReferences sizes its string to what was decoded, whatever it held before.
TEST(TryDecodeReferences, SizesItsStringToTheUnitsDecoded) {
    std::u16string out(100, u'x');
    const conversion::DecodeStatus status = conversion::TryDecodeReferences(u"&#72;&#105;&#6x;", out);
    EXPECT_EQ(status.stop, DecodeStop::NotAnInteger);
    EXPECT_EQ(status.position, 11u);
    EXPECT_EQ(status.body, u"6x");
    EXPECT_EQ(out, u"Hi");

    EXPECT_EQ(conversion::TryDecodeReferences(u"abc", out).stop, DecodeStop::Complete);
    EXPECT_EQ(out, u"");
}

}  // namespace
}  // namespace orlavane_test
