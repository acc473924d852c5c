// EncodeReferences, and decoding what it writes: a table of texts with their encodings read in both
// directions, then every code unit there is.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/references.h"
#include "tests/conversion/converters.h"

namespace orlavane_test {
namespace {

using namespace std::literals;

struct EncodingCase {
    std::u16string_view text;
    std::u16string_view encoding;
};

const std::vector<EncodingCase>& EncodingCases() {
    static const std::vector<EncodingCase> cases = {
        {u"", u""},
        {u"A", u"&#65;"},
        {u"Hi", u"&#72;&#105;"},
        {u"A B", u"&#65;&#32;&#66;"},
        {u"\u00e9", u"&#233;"},
        {u"\u20ac", u"&#8364;"},
        {u"\r\n", u"&#13;&#10;"},
        {u"\0"sv, u"&#0;"},
        {u"0", u"&#48;"},
        {u"\uffff", u"&#65535;"},
        // The format's own characters are encoded like any others.
        {u"&#;", u"&#38;&#35;&#59;"},
        {u"&#65;", u"&#38;&#35;&#54;&#53;&#59;"},
        // One reference per surrogate, paired or not.
        {u"\U0001F600", u"&#55357;&#56832;"},
        {u"\xdc00", u"&#56320;"},
        {u"a\xd800", u"&#97;&#55296;"},
        // One digit count of each length, to see that no digit is lost or left over between references.
        {u"\tc\u03e8\u2710\uea60", u"&#9;&#99;&#1000;&#10000;&#60000;"},
    };
    return cases;
}

class EncodeTest : public ::testing::TestWithParam<Converter> {};

TEST_P(EncodeTest, WritesOneReferencePerCodeUnit) {
    for (const EncodingCase& c : EncodingCases()) {
        SCOPED_TRACE(Hex(c.text));
        EXPECT_EQ(GetParam().encode(c.text), c.encoding);
    }
}

TEST_P(EncodeTest, EncodingsDecodeBack) {
    for (const EncodingCase& c : EncodingCases()) {
        SCOPED_TRACE(platform::ToUtf8(c.encoding));
        EXPECT_EQ(Decode(GetParam(), c.encoding), Result(std::u16string(c.text)));
    }
}

INSTANTIATE_TEST_SUITE_P(Converters, EncodeTest, ::testing::Values(kFast, kReference),
                         [](const auto& info) { return std::string(info.param.name); });

std::u16string ExpectedReference(std::uint32_t unit) {
    const std::string digits = std::to_string(unit);
    return u"&#" + std::u16string(digits.begin(), digits.end()) + u";";
}

// All 65,536 units, each alone: the encoder's table and the decoder's fast path both cover the
// whole range, so a sweep finds an entry that is wrong where a sample would not.
TEST(EncodeSweep, EveryCodeUnitAlone) {
    for (std::uint32_t value = 0; value < 65536; ++value) {
        const std::u16string unit(1, static_cast<char16_t>(value));
        const std::u16string encoded = conversion::EncodeReferences(unit);
        ASSERT_EQ(encoded, ExpectedReference(value)) << "unit " << value;
        ASSERT_EQ(conversion::DecodeReferences(encoded), unit) << "unit " << value;
        ASSERT_EQ(reference::DecodeReferences(encoded), unit) << "unit " << value;
    }
}

TEST(EncodeSweep, EveryCodeUnitInOneText) {
    std::u16string all;
    std::u16string expected;
    for (std::uint32_t value = 0; value < 65536; ++value) {
        all.push_back(static_cast<char16_t>(value));
        expected += ExpectedReference(value);
    }
    const std::u16string encoded = conversion::EncodeReferences(all);
    EXPECT_EQ(encoded, expected);
    EXPECT_EQ(reference::EncodeReferences(all), expected);
    EXPECT_EQ(conversion::DecodeReferences(encoded), all);

    // Backwards too, so that every unit is followed by a different neighbour than above.
    const std::u16string reversed(all.rbegin(), all.rend());
    EXPECT_EQ(conversion::DecodeReferences(conversion::EncodeReferences(reversed)), reversed);
}

}  // namespace
}  // namespace orlavane_test
