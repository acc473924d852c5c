// The fast converter against the literal one on many random inputs, decoding on each path the machine
// has. A mismatch reports the input as hex units, ready to become a case in one of the tables.
#include <cstddef>
#include <cstdint>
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

// The outcome of the throwing decoding that a report stands for.
Decoded OutcomeOf(const DecodeReport& report) {
    switch (report.stop) {
        case conversion::DecodeStop::Complete:
            return Result(report.units);
        case conversion::DecodeStop::CloserFirst:
        case conversion::DecodeStop::EmptyReference:
            return Abandoned();
        case conversion::DecodeStop::NotAnInteger:
            return ErrorFor(report.body);
    }
    return Abandoned();
}

class DecodePathTest : public ::testing::TestWithParam<Converter> {};

// Both faces of the decoding, the throwing one and the one that reports where it stopped.
TEST_P(DecodePathTest, DecodeAgreesWithReference) {
    Engine engine(20240611);
    for (std::size_t n = 0; n < kInputs; ++n) {
        const std::u16string input = RandomReferenceText(engine);
        const Decoded expected = Decode(kReference, input);
        const DecodeReport expected_report = kReference.report(input);
        ASSERT_EQ(OutcomeOf(expected_report), expected)
            << "the literal converter's two faces, input #" << n << ": " << Hex(input);
        ASSERT_EQ(Decode(GetParam(), input), expected) << "input #" << n << ": " << Hex(input);
        ASSERT_EQ(GetParam().report(input), expected_report) << "input #" << n << ": " << Hex(input);
        // Once more where a block path hands the input over to the general loop.
        const std::u16string after_run = LongPlainRun().encoding + input;
        ASSERT_EQ(Decode(GetParam(), after_run), AfterLongPlainRun(expected))
            << "after a long run of plain references, input #" << n << ": " << Hex(input);
        ASSERT_EQ(GetParam().report(after_run), AfterLongPlainRun(expected_report))
            << "after a long run of plain references, input #" << n << ": " << Hex(input);
    }
}

TEST_P(DecodePathTest, DecodeOfLongRunsAgreesWithReference) {
    // Many well-formed references with the odd fault in between, so that a call decodes a while
    // before it ends.
    Engine engine(7);
    for (std::size_t n = 0; n < kInputs / 50; ++n) {
        std::u16string input = reference::EncodeReferences(RandomUnits(engine, 40));
        for (std::size_t faults = Pick(engine, 3); faults > 0; --faults) {
            input.insert(Pick(engine, input.size() + 1), RandomReferenceText(engine));
        }
        ASSERT_EQ(Decode(GetParam(), input), Decode(kReference, input))
            << "input #" << n << ": " << Hex(input);
        ASSERT_EQ(GetParam().report(input), kReference.report(input)) << "input #" << n << ": " << Hex(input);
    }
}

// A long run of plain references with one flaw: every unit in turn replaced, removed or preceded by
// each unit that can change how a reference reads. Long runs are where a decoder takes shortcuts, and
// a flaw must be seen wherever it falls within them.
TEST_P(DecodePathTest, EveryOneUnitFlawInALongRun) {
    // Numbers of one to five digits, and units whose numbers differ in length from their neighbours'.
    const std::u16string text = u"\tc\u03e8\u2710A\uffff\0x\U0001F600;&#"s + u"\u00e9 z\n9\u4e00\u0001";
    std::u16string run;
    for (int i = 0; i < 5; ++i) {
        run += conversion::EncodeReferences(text);
    }
    // Eight 5-digit references, which the widest path reads as one block, between the mixed ones.
    run += conversion::EncodeReferences(u"\u4e00\u4e01\u4e02\u4e03\u4e04\u4e05\u4e06\u4e07\u4e08");
    run += conversion::EncodeReferences(text);
    // "/" and ":" stand on either side of the digits; U+0126, U+0130 and U+8023 end in the bytes of
    // "&", "0" and "#".
    const std::u16string_view flaws = u"&#;019/:x$+- \t\0\u0126\u0130\u8023"sv;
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
            ASSERT_EQ(Decode(GetParam(), input), Decode(kReference, input))
                << "flaw at " << at << ": " << Hex(input);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DecodePathTest, ::testing::ValuesIn(FastPathConverters()),
                         [](const auto& info) { return std::string(info.param.name); });

// The decoder reads every number with ParseInt32's syntax, on every path: a text that is no reference
// of its own, as the body of one after a long run, gives ParseInt32's value cut to 16 bits, or its error.
TEST(Differential, ParseInt32AgreesWithReferenceAndTheDecoder) {
    Engine engine(1);
    for (std::size_t n = 0; n < kInputs; ++n) {
        const std::u16string text = RandomNumberText(engine);
        const Parsed expected = Parse(kReference, text);
        ASSERT_EQ(Parse(kFast, text), expected) << "text #" << n << ": " << Hex(text);
        if (text.empty() || text.find(u';') != std::u16string::npos ||
            text.find(u"&#") != std::u16string::npos) {
            continue;
        }
        const std::u16string input = LongPlainRun().encoding + u"&#" + text + u";";
        const Decoded decoded = expected.valid
                                    ? Result(std::u16string(1, static_cast<char16_t>(expected.value)))
                                    : ErrorFor(text);
        for (const Converter& converter : FastPathConverters()) {
            ASSERT_EQ(Decode(converter, input), AfterLongPlainRun(decoded))
                << converter.name << ", text #" << n << ": " << Hex(text);
        }
    }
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
