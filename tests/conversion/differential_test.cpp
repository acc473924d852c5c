// The fast converter against the literal one on many random inputs. A mismatch reports the input as
// hex units, ready to become a case in one of the tables.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/references.h"
#include "tests/conversion/converters.h"
#include "tests/conversion/random_text.h"

namespace orlavane_test {
namespace {

using namespace std::literals;

constexpr std::size_t kInputs = 50000;

// The value, or the message it was rejected with.
struct Parsed {
    bool valid = false;
    std::int32_t value = 0;
    std::u16string message;
    friend bool operator==(const Parsed&, const Parsed&) = default;
};

Parsed Parse(const Converter& converter, std::u16string_view text) {
    try {
        return {true, converter.parse_int32(text), {}};
    } catch (const platform::EConvertError& e) {
        return {false, 0, e.Message()};
    }
}

void PrintTo(const Parsed& parsed, std::ostream* os) {
    if (parsed.valid) {
        *os << parsed.value;
    } else {
        *os << "EConvertError(" << platform::ToUtf8(parsed.message) << ")";
    }
}

TEST(Differential, DecodeAgreesWithReference) {
    Engine engine(20240611);
    std::map<Decoded::Kind, std::size_t> outcomes;
    for (std::size_t n = 0; n < kInputs; ++n) {
        const std::u16string input = RandomReferenceText(engine);
        const Decoded expected = Decode(kReference, input);
        ASSERT_EQ(Decode(kFast, input), expected) << "input #" << n << ": " << Hex(input);
        ++outcomes[expected.kind];
    }
    // The inputs are only worth as much as the paths they reach.
    for (const Decoded::Kind kind : {Decoded::Kind::Result, Decoded::Kind::Abandoned, Decoded::Kind::Error}) {
        EXPECT_GT(outcomes[kind], kInputs / 10) << "outcome " << static_cast<int>(kind) << " is too rare";
    }
}

TEST(Differential, DecodeOfLongRunsAgreesWithReference) {
    // Many well-formed references with the odd fault in between, so that a call decodes a while
    // before it ends.
    Engine engine(7);
    for (std::size_t n = 0; n < kInputs / 50; ++n) {
        std::u16string input = reference::EncodeReferences(RandomUnits(engine, 40));
        for (std::size_t faults = Pick(engine, 3); faults > 0; --faults) {
            input.insert(Pick(engine, input.size() + 1), RandomReferenceText(engine));
        }
        ASSERT_EQ(Decode(kFast, input), Decode(kReference, input)) << "input #" << n << ": " << Hex(input);
    }
}

// A long run of plain references with one flaw: every unit in turn replaced, removed or preceded by
// each unit that can change how a reference reads. Long runs are where a decoder takes shortcuts, and
// a flaw must be seen wherever it falls within them.
TEST(Differential, EveryOneUnitFlawInALongRun) {
    // Numbers of one to five digits, and units whose numbers differ in length from their neighbours'.
    const std::u16string text = u"\tc\u03e8\u2710A\uffff\0x\U0001F600;&#"s + u"\u00e9 z\n9\u4e00\u0001";
    std::u16string run;
    for (int i = 0; i < 5; ++i) {
        run += conversion::EncodeReferences(text);
    }
    // "/" and ":" stand on either side of the digits.
    const std::u16string_view flaws = u"&#;019/:x$+- \t\0"sv;
    std::size_t checked = 0;
    for (std::size_t at = 0; at <= run.size(); ++at) {
        std::vector<std::u16string> variants;
        if (at < run.size()) {
            variants.push_back(std::u16string(run).erase(at, 1));
        }
        for (const char16_t flaw : flaws) {
            variants.push_back(std::u16string(run).insert(at, 1, flaw));
            if (at < run.size() && run[at] != flaw) {
                variants.push_back(std::u16string(run).replace(at, 1, 1, flaw));
            }
        }
        for (const std::u16string& input : variants) {
            ASSERT_EQ(Decode(kFast, input), Decode(kReference, input))
                << "flaw at " << at << ": " << Hex(input);
            ++checked;
        }
    }
    EXPECT_GT(checked, run.size() * flaws.size());
}

TEST(Differential, ParseInt32AgreesWithReference) {
    Engine engine(1);
    std::size_t accepted = 0;
    for (std::size_t n = 0; n < kInputs; ++n) {
        const std::u16string text = RandomNumberText(engine);
        const Parsed expected = Parse(kReference, text);
        ASSERT_EQ(Parse(kFast, text), expected) << "text #" << n << ": " << Hex(text);
        accepted += expected.valid ? 1 : 0;
    }
    EXPECT_GT(accepted, kInputs / 5);
    EXPECT_LT(accepted, kInputs - kInputs / 5);
}

TEST(Differential, ExtractBetweenAgreesWithReference) {
    Engine engine(2);
    for (std::size_t n = 0; n < kInputs; ++n) {
        const std::u16string source = RandomShortText(engine, 8);
        const std::u16string opener = RandomShortText(engine, 2);
        const std::u16string closer = RandomShortText(engine, 2);
        std::u16string fast_source = source;
        std::u16string reference_source = source;
        const std::u16string fast = kFast.extract_between(fast_source, opener, closer);
        const std::u16string expected = kReference.extract_between(reference_source, opener, closer);
        ASSERT_EQ(fast, expected) << Hex(source) << " / " << Hex(opener) << " / " << Hex(closer);
        ASSERT_EQ(fast_source, reference_source)
            << Hex(source) << " / " << Hex(opener) << " / " << Hex(closer);
    }
}

TEST(Differential, EncodeAgreesWithReferenceAndDecodesBack) {
    Engine engine(3);
    for (std::size_t n = 0; n < kInputs; ++n) {
        const std::u16string text = RandomUnits(engine, 24);
        const std::u16string encoded = conversion::EncodeReferences(text);
        ASSERT_EQ(encoded, reference::EncodeReferences(text)) << Hex(text);
        ASSERT_EQ(conversion::DecodeReferences(encoded), text) << Hex(text);
    }
}

}  // namespace
}  // namespace orlavane_test
