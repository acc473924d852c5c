// The integer syntax of reference numbers, at its limits. Every rejected text must come back in the
// message exactly as it was passed, spaces and all.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/references.h"
#include "tests/conversion/converters.h"

namespace orlavane_test {
namespace {

using namespace std::literals;

// Puts the integer parsers of the fast and the reference converter through the same tables of
// texts, so that both are held to one set of answers. Accepted texts go through CheckValid, which
// compares the value returned; refused ones go through CheckInvalid, which wants an EConvertError
// with the right message. Both reach the parser through GetParam(), so each test runs once per
// converter. The tables share no state and may run in any order.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct ValidCase {
    std::u16string_view text;
    std::int32_t value;
};

class ParseInt32Test : public ::testing::TestWithParam<Converter> {
  protected:
    void CheckValid(const std::vector<ValidCase>& cases) const {
        for (const ValidCase& c : cases) {
            SCOPED_TRACE(platform::ToUtf8(c.text));
            // Caught here rather than left to end the test, so that a wrongly refused text is
            // reported under its own trace and the cases after it still run.
            try {
                EXPECT_EQ(GetParam().parse_int32(c.text), c.value);
            } catch (const platform::EConvertError& e) {
                ADD_FAILURE() << "rejected: " << e.what();
            }
        }
    }

    void CheckInvalid(const std::vector<std::u16string_view>& texts) const {
        for (const std::u16string_view text : texts) {
            // The second form is for texts such as a NUL or U+00A0, which print as nothing or as a
            // plain space.
            SCOPED_TRACE(platform::ToUtf8(text) + " [" + Hex(text) + "]");
            try {
                const std::int32_t value = GetParam().parse_int32(text);
                // Reached only when nothing was thrown; the value shows how the text was misread.
                ADD_FAILURE() << "accepted as " << value;
            } catch (const platform::EConvertError& e) {
                EXPECT_EQ(e.Message(), NotAnIntegerMessage(text));
            }
        }
    }
};

// The limits are not symmetric: 2147483648 fits only with a minus. A leading zero does not mean
// octal, so "010" is 10 and not 8.
TEST_P(ParseInt32Test, Decimal) {
    CheckValid({
        {u"0", 0},
        {u"65", 65},
        {u"-1", -1},
        {u"+65", 65},
        {u"-0", 0},
        {u"+0", 0},
        {u"010", 10},
        {u"0009", 9},
        {u"2147483647", kMax},
        {u"+2147483647", kMax},
        {u"-2147483648", kMin},
        {u"-2147483647", kMin + 1},
        // Leading zeros do not count towards the limit.
        {u"000000000000000000002147483647", kMax},
        {u"-000000000000000000002147483648", kMin},
    });
}

TEST_P(ParseInt32Test, LeadingSpaces) {
    CheckValid({
        {u" 65", 65},
        {u"     65", 65},
        {u" -65", -65},
        {u" +$41", 65},
        {u"  0x41", 65},
    });
}

// Up to eight significant digits fill a 32-bit pattern, so $80000000 is kMin although decimal
// 2147483648 is refused. With a sign, $FFFFFFFF is first -1 and then negated to 1, while $80000000
// negated is itself again.
TEST_P(ParseInt32Test, Hexadecimal) {
    CheckValid({
        {u"$41", 65},
        {u"x41", 65},
        {u"X41", 65},
        {u"0x41", 65},
        {u"0X41", 65},
        {u"$0", 0},
        {u"x0", 0},
        {u"0x0", 0},
        {u"$abcdef", 0xABCDEF},
        {u"$ABCDEF", 0xABCDEF},
        {u"$aBcD", 0xABCD},
        {u"$7FFFFFFF", kMax},
        {u"$80000000", kMin},
        {u"$FFFFFFFF", -1},
        {u"0xFFFFFFFE", -2},
        {u"$10000000", 0x10000000},
        // Leading zeros are not significant digits.
        {u"$0FFFFFFFF", -1},
        {u"$00000000000000041", 65},
        {u"0x000000000FFFFFFF", 0x0FFFFFFF},
        // A sign negates the 32-bit pattern, with wrap-around.
        {u"-$1", -1},
        {u"-x41", -65},
        {u"-0x41", -65},
        {u"+$41", 65},
        {u"-$FFFFFFFF", 1},
        {u"-$80000000", kMin},
        {u"-$7FFFFFFF", kMin + 1},
        {u"-$0", 0},
    });
}

// The sv suffix keeps the NUL in the view's length. Without it "6\0" would be the valid text "6".
TEST_P(ParseInt32Test, RejectsWhatIsNotANumber) {
    CheckInvalid({
        u"",
        u" ",
        u"   ",
        u"abc",
        u"6x",
        u"1.5",
        u"1e3",
        u"1,000",
        u"1_000",
        u"0b1",
        u"\0"sv,
        u"6\0"sv,
        // Digits of other scripts are not digits here.
        u"\u0661",
        u"\uff11",
        u"\U0001D7CF",
    });
}

TEST_P(ParseInt32Test, RejectsMisplacedSpaceAndWhitespace) {
    CheckInvalid({
        u"65 ",
        u" 65 ",
        u"6 5",
        u"- 1",
        u"$ 1",
        u"0x 1",
        u"\t65",
        u"65\t",
        u"\n65",
        u"\r\n65",
        u"\u00a065",
        u"\u300065",
    });
}

// One sign at most, and it stands before the introducer: "-$1" is a number, "$-1" is not.
TEST_P(ParseInt32Test, RejectsSignsWithoutDigitsOrTwice) {
    CheckInvalid({
        u"+",
        u"-",
        u" -",
        u"+-1",
        u"-+1",
        u"--1",
        u"++1",
        u"1-",
        u"$-1",
        u"0x-1",
        u"x+1",
    });
}

TEST_P(ParseInt32Test, RejectsIntroducersWithoutDigits) {
    CheckInvalid({
        u"$",
        u"x",
        u"X",
        u"0x",
        u"0X",
        u"-$",
        u"+0x",
        u"$$1",
        u"x$1",
        u"0xx1",
        u"00x1",
        u"0$1",
        u"$G",
        u"$1G",
        u"#41",
        u"h41",
        u"41h",
    });
}

// 4294967296 is 2 to the 32nd and would wrap to 0, so a parser that checks only the wrapped result
// fails here.
TEST_P(ParseInt32Test, RejectsOutOfRange) {
    CheckInvalid({
        u"2147483648",
        u"+2147483648",
        u"-2147483649",
        u"4294967295",
        u"4294967296",
        u"99999999999999999999",
        u"0002147483648",
        // A ninth significant hex digit, with and without leading zeros before the eight.
        u"$100000000",
        u"$FFFFFFFFF",
        u"$0000FFFFFFFF0",
        u"0x123456789",
        u"-$100000000",
    });
}

INSTANTIATE_TEST_SUITE_P(Converters, ParseInt32Test, ::testing::Values(kFast, kReference),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlavane_test
