// DecodeReferences by topic: what it reads, what it drops, when it gives up and how it fails.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/references.h"
#include "tests/conversion/converters.h"

namespace orlavane_test {
namespace {

using namespace std::literals;

struct DecodeCase {
    std::u16string_view input;
    Decoded expected;
};

class DecodeTest : public ::testing::TestWithParam<Converter> {
  protected:
    void Check(const std::vector<DecodeCase>& cases) const {
        for (const DecodeCase& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "input " << platform::ToUtf8(c.input) << " [" << Hex(c.input) << "]");
            EXPECT_EQ(Decode(GetParam(), c.input), c.expected);
            EXPECT_EQ(Decode(GetParam(), LongPlainRun().encoding + std::u16string(c.input)),
                      AfterLongPlainRun(c.expected))
                << "after a long run of plain references";
        }
    }
};

TEST_P(DecodeTest, PlainReferences) {
    Check({
        {u"", Result(u"")},
        {u"&#65;", Result(u"A")},
        {u"&#72;&#105;", Result(u"Hi")},
        {u"&#x48;&#$69;", Result(u"Hi")},
        {u"&#0x48;&#X69;&#0X21;", Result(u"Hi!")},
        {u"&#13;&#10;", Result(u"\r\n")},
        {u"&#233;&#8364;", Result(u"\u00e9\u20ac")},
        // The number is read with the full integer syntax, then cut to its low 16 bits.
        {u"&# 65;", Result(u"A")},
        {u"&#   +65;", Result(u"A")},
        {u"&#010;", Result(u"\n")},
        {u"&#0000000000000000065;", Result(u"A")},
        {u"&#65601;", Result(u"A")},
        {u"&#-1;", Result(u"\uffff")},
        {u"&#-$1;", Result(u"\uffff")},
        {u"&#65535;", Result(u"\uffff")},
        {u"&#65536;", Result(u"\0"sv)},
        {u"&#0;", Result(u"\0"sv)},
        {u"&#-0;", Result(u"\0"sv)},
        {u"&#2147483647;", Result(u"\uffff")},
        {u"&#-2147483648;", Result(u"\0"sv)},
        {u"&#-2147483647;", Result(u"\u0001")},
        {u"&#$FFFFFFFF;", Result(u"\uffff")},
        {u"&#$7FFFFFFF;", Result(u"\uffff")},
        {u"&#$12345678;", Result(u"\u5678")},
        // A decoded unit 0 is an ordinary unit: what follows it is still decoded.
        {u"&#65;&#0;&#66;", Result(u"A\0B"sv)},
    });
}

TEST_P(DecodeTest, Surrogates) {
    Check({
        {u"&#55357;&#56832;", Result(u"\U0001F600")},
        {u"&#xD83D;&#xDE00;", Result(u"\U0001F600")},
        // Units, not characters: a number past 65535 is cut, never turned into a pair.
        {u"&#128512;", Result(u"\xf600")},
        {u"&#$1F600;", Result(u"\xf600")},
        // Halves are given back as they come, unpaired or in the wrong order.
        {u"&#55357;", Result(u"\xd83d")},
        {u"&#56832;&#55357;", Result(u"\xde00\xd83d")},
        // Surrogates in the text around references are dropped like any other text.
        {u"\U0001F600&#65;\xdc00", Result(u"A")},
    });
}

TEST_P(DecodeTest, TextOutsideReferencesIsDropped) {
    Check({
        {u"x&#65;y&#66;z", Result(u"AB")},
        {u"&#65;x", Result(u"A")},
        {u"Hello, world", Result(u"")},
        {u"abc", Result(u"")},
        // A closer with no opener anywhere ends the call with what it has, it does not abandon it.
        {u"abc;", Result(u"")},
        {u";", Result(u"")},
        {u"&#65;;", Result(u"A")},
        {u"&#65;&#66;;;", Result(u"AB")},
        {u"&#65;#66;", Result(u"A")},
        // An unfinished last reference is ignored.
        {u"&#65", Result(u"")},
        {u"&#", Result(u"")},
        {u"&#65;&#66", Result(u"A")},
        {u"&#65;&#", Result(u"A")},
        {u"&#65;&", Result(u"A")},
        // "&" and "#" apart are not an opener.
        {u"& #65;", Result(u"")},
        {u"&&#65;", Result(u"A")},
        {u"#&#65;", Result(u"A")},
        {u"&#&&#65;", ErrorFor(u"&&#65")},
        {u"\r\n&#65;\r\n&#66;\r\n", Result(u"AB")},
        {u"\t&#65;\t", Result(u"A")},
    });
}

// A ";" before the next opener, or an empty reference, gives up on the whole text, including what
// was decoded before it.
TEST_P(DecodeTest, Abandoned) {
    Check({
        {u"&#;", Abandoned()},
        {u"&#65;&#;", Abandoned()},
        {u"&#;&#65;", Abandoned()},
        {u"a;b&#65;", Abandoned()},
        {u";&#65;", Abandoned()},
        {u"&#65;;&#66;", Abandoned()},
        {u"&#65;&#66;;x&#67;", Abandoned()},
        // The closer is looked for from the start, so a ";" before an unfinished reference still counts.
        {u";&#", Abandoned()},
        {u";&#65", Abandoned()},
        // A named entity ends in ";" and so stands in the way of every reference after it.
        {u"&amp;&#65;", Abandoned()},
        {u"&#65;&amp;&#66;", Abandoned()},
        // Only the first ";" closes: "&#;65;" is the empty reference followed by text.
        {u"&#;65;", Abandoned()},
        // Giving up happens where it is met: a bad number after it is never read...
        {u"&#65;&#;&#6x;", Abandoned()},
        {u";&#6x;", Abandoned()},
    });
}

TEST_P(DecodeTest, ConversionErrors) {
    Check({
        // ...and a bad number before a reason to give up ends the call first.
        {u"&#6x;&#;", ErrorFor(u"6x")},
        {u"&#x;;", ErrorFor(u"x")},
        {u"&#6x;", ErrorFor(u"6x")},
        {u"&#65;&#6x;", ErrorFor(u"6x")},
        {u"&#65;&#66;&#z;&#67;", ErrorFor(u"z")},
        // The body runs from the first opener to the first closer, and may hold another opener.
        {u"&#&#65;", ErrorFor(u"&#65")},
        {u"&#1&#2;", ErrorFor(u"1&#2")},
        // Spaces are skipped before the number only; a lone space is a body, not an empty reference.
        {u"&#65 ;", ErrorFor(u"65 ")},
        {u"&# ;", ErrorFor(u" ")},
        {u"&#   ;", ErrorFor(u"   ")},
        {u"&#\t65;", ErrorFor(u"\t65")},
        {u"&#6 5;", ErrorFor(u"6 5")},
        {u"&#+-1;", ErrorFor(u"+-1")},
        {u"&#- 1;", ErrorFor(u"- 1")},
        {u"&#-;", ErrorFor(u"-")},
        {u"&#$;", ErrorFor(u"$")},
        {u"&#0x;", ErrorFor(u"0x")},
        {u"&#2147483648;", ErrorFor(u"2147483648")},
        {u"&#-2147483649;", ErrorFor(u"-2147483649")},
        {u"&#$100000000;", ErrorFor(u"$100000000")},
        {u"&#1.5;", ErrorFor(u"1.5")},
        {u"&#amp;", ErrorFor(u"amp")},
        {u"&#\u0661;", ErrorFor(u"\u0661")},
        {u"&#\U0001F600;", ErrorFor(u"\U0001F600")},
        {u"&#6\0;"sv, ErrorFor(u"6\0"sv)},
    });
}

std::u16string Repeat(std::u16string_view piece, int times) {
    std::u16string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Runs long enough for the block paths, in the shapes they treat apart: eight 5-digit references at a
// time, numbers whose digits they read themselves, and flaws they must leave to the general loop.
TEST_P(DecodeTest, LongRunsOfReferences) {
    const std::u16string ref = u"&#12345;";
    const std::u16string unit = u"\u3039";
    Check({
        {Repeat(u"&#99999;", 16), Result(Repeat(u"\u869f", 16))},
        {Repeat(u"&#00065;", 16), Result(Repeat(u"A", 16))},
        {Repeat(u"&#65536;", 16), Result(Repeat(u"\0"sv, 16))},
        {Repeat(u"&#123456;", 16), Result(Repeat(u"\ue240", 16))},
        {Repeat(u"&#0000065;", 16), Result(Repeat(u"A", 16))},
        {Repeat(u"&#1;&#22;&#333;&#4444;&#55555;", 8), Result(Repeat(u"\x01\x16\u014d\u115c\xd903", 8))},
        {Repeat(ref, 7) + u"&#+1234;" + Repeat(ref, 8),
         Result(Repeat(unit, 7) + u"\u04d2" + Repeat(unit, 8))},
        {Repeat(ref, 7) + u"&#x1234;" + Repeat(ref, 8),
         Result(Repeat(unit, 7) + u"\u1234" + Repeat(unit, 8))},
        {Repeat(ref, 7) + u"x&#1234;" + Repeat(ref, 8),
         Result(Repeat(unit, 7) + u"\u04d2" + Repeat(unit, 8))},
        {Repeat(ref, 7) + u"&#12;45;" + Repeat(ref, 8), Abandoned()},
        {Repeat(ref, 7) + u"&#;" + Repeat(ref, 8), Abandoned()},
        {Repeat(ref, 7) + u"&#1234 ;" + Repeat(ref, 8), ErrorFor(u"1234 ")},
        {Repeat(ref, 7) + u"&#12\u0663;" + Repeat(ref, 8), ErrorFor(u"12\u0663")},
        {Repeat(ref, 7) + u"&#12345" + Repeat(ref, 8), ErrorFor(u"12345&#12345")},
        // A unit above 255 or above 32767 that a block path could mistake for one of the format's.
        {Repeat(ref, 7) + u"&#12\u0130;" + Repeat(ref, 8), ErrorFor(u"12\u0130")},
        {Repeat(ref, 7) + u"\u0126#1;" + Repeat(ref, 8), Abandoned()},
        {Repeat(ref, 7) + u"&#1\uff3b" + Repeat(ref, 8), ErrorFor(u"1\uff3b&#12345")},
        {Repeat(ref, 7) + u"&\u8023" + Repeat(ref, 8), Result(Repeat(unit, 15))},
    });
}

TEST_P(DecodeTest, ErrorMessageIsSpelledOut) {
    try {
        GetParam().decode(u"&#65;&# 6x ;");
        FAIL() << "no conversion error";
    } catch (const platform::EConvertError& e) {
        EXPECT_EQ(e.Message(), u"'' 6x '' is not a valid integer value");
        EXPECT_STREQ(e.what(), "'' 6x '' is not a valid integer value");
    }
}

// What a person sees while typing a reference one key at a time, and after typing on.
TEST_P(DecodeTest, TypingAReference) {
    const std::u16string typed = u"&#65;;&#66;";
    const std::vector<Decoded> expected = {
        Result(u""),  Result(u""),  Result(u""),  Result(u""),  // "&#65"
        Result(u"A"), Result(u"A"), Result(u"A"),               // "&#65;;&"
        Abandoned(),  Abandoned(),  Abandoned(),  Abandoned(),  // "&#65;;&#66;"
    };
    ASSERT_EQ(typed.size(), expected.size());
    for (std::size_t length = 1; length <= typed.size(); ++length) {
        SCOPED_TRACE(platform::ToUtf8(typed.substr(0, length)));
        EXPECT_EQ(Decode(GetParam(), typed.substr(0, length)), expected[length - 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Converters, DecodeTest, ::testing::ValuesIn(TableConverters()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlavane_test
