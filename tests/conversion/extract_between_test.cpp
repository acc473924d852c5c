// ExtractBetween: what it returns and, just as much, what it leaves of the source.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/references.h"
#include "tests/conversion/converters.h"

namespace orlavane_test {
namespace {

struct ExtractCase {
    std::u16string_view source;
    std::u16string_view opener;
    std::u16string_view closer;
    std::u16string_view between;
    std::u16string_view source_after;
};

class ExtractBetweenTest : public ::testing::TestWithParam<Converter> {
  protected:
    void Check(const std::vector<ExtractCase>& cases) const {
        for (const ExtractCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << "source \"" << platform::ToUtf8(c.source) << "\" opener \""
                                              << platform::ToUtf8(c.opener) << "\" closer \""
                                              << platform::ToUtf8(c.closer) << "\"");
            std::u16string source(c.source);
            EXPECT_EQ(GetParam().extract_between(source, c.opener, c.closer), c.between);
            EXPECT_EQ(source, c.source_after);
        }
    }
};

TEST_P(ExtractBetweenTest, BothPiecesFound) {
    Check({
        {u"&#65;", u"&#", u";", u"65", u""},
        {u"ab&#65;cd", u"&#", u";", u"65", u"cd"},
        {u"&#65;&#66;", u"&#", u";", u"65", u"&#66;"},
        // The closer is looked for only after the opener, so one standing before it is consumed with
        // the text in front.
        {u";&#65;", u"&#", u";", u"65", u""},
        // The body may hold another opener; only the first closer counts.
        {u"&#&#65;;", u"&#", u";", u"&#65", u";"},
        {u"&#;", u"&#", u";", u"", u""},
        {u"<<a>>b>>", u"<<", u">>", u"a", u"b>>"},
        {u"|x|y|", u"|", u"|", u"x", u"y|"},
        {u"aaa", u"a", u"a", u"", u"a"},
        {u"\U0001F600x\U0001F600", u"\U0001F600", u"\U0001F600", u"x", u""},
    });
}

TEST_P(ExtractBetweenTest, EmptyOpenerOrCloser) {
    Check({
        // An empty opener is the start of the source, an empty closer its end.
        {u"abc;def", u"", u";", u"abc", u"def"},
        {u";abc", u"", u";", u"", u"abc"},
        {u"x&#abc", u"&#", u"", u"abc", u""},
        {u"x&#", u"&#", u"", u"", u""},
        {u"abc", u"", u"", u"abc", u""},
    });
}

TEST_P(ExtractBetweenTest, MissingPieces) {
    Check({
        // Nothing to search: the source stays as it is.
        {u"", u"&#", u";", u"", u""},
        {u"", u"", u"", u"", u""},
        // No opener: untouched.
        {u"65;", u"&#", u";", u"", u"65;"},
        {u"&65;", u"&#", u";", u"", u"&65;"},
        // No closer after the opener: the opener and what stood before it are gone all the same.
        {u"ab&#65", u"&#", u";", u"", u"65"},
        {u"ab&#", u"&#", u";", u"", u""},
        {u";ab&#65", u"&#", u";", u"", u"65"},
        // The closer may not reuse units of the opener.
        {u"&#;", u"&#", u"#;", u"", u";"},
        {u"abc", u"", u"x", u"", u"abc"},
    });
}

INSTANTIATE_TEST_SUITE_P(Converters, ExtractBetweenTest, ::testing::Values(kFast, kReference),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlavane_test
