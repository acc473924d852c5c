// Decodes, encodes and parses whatever it is given with the fast converter and with the literal one,
// and stops at the first difference, printing the input so that it can be saved and replayed. The
// decoding is run both ways, thrown and reported, on every path the processor has.
//
// The last byte of an input says how the bytes before it become UTF-16 (see TextFromInput); a file of
// one line of text ends in "\n", which selects "each byte is one code unit", so corpus seeds can be
// written and read as plain text.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/kernel_registry.h"
#include "conversion/references.h"
#include "conversion/resumable_decoder.h"
#include "fuzz/fuzzed_input.h"
#include "fuzz/replay_main.h"
#include "platform/exceptions.h"
#include "tests/reference/reference_converter.h"

namespace {

// Pieces of the format for the third way of reading an input, one byte each, so that mutations of a
// few bytes rearrange whole openers, signs and introducers.
constexpr std::array<std::u16string_view, 32> kPieces = {
    u"&#",   u";",          u"&",        u"#",      u"0",      u"1",   u"2",     u"/",
    u"6",    u"9",          u"a",        u"F",      u"+",      u"-",   u" ",     u"\t",
    u"$",    u"x",          u"X",        u"0x",     u"0X",     u"65",  u":",     u"\0",
    u"\r\n", u"2147483648", u"FFFFFFFF", u"\xd83d", u"\xde00", u"&#;", u"&amp;", u"\u00e9",
};

std::u16string TextFromInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const auto mode = provider.ConsumeIntegral<std::uint8_t>();
    const std::vector<std::uint8_t> bytes = provider.ConsumeRemainingBytes<std::uint8_t>();
    std::u16string text;
    switch (mode % 3) {
        case 1:  // one code unit per byte
            text.assign(bytes.begin(), bytes.end());
            break;
        case 2:  // little-endian byte pairs: every code unit, surrogates included
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
            }
            break;
        default:  // one piece of the format per byte
            for (const std::uint8_t byte : bytes) {
                text += kPieces[byte % kPieces.size()];
            }
            break;
    }
    return text;
}

// What a decoding or a parse ended in, as text, so that the two converters can be compared in one go.
template <typename Call>
std::u16string Outcome(Call call) {
    try {
        return call();
    } catch (const platform::EConvertError& e) {
        return u"EConvertError: " + e.Message();
    }
}

std::u16string Describe(const conversion::DecodeOutcome& outcome) {
    return outcome ? u"Result: " + *outcome : u"Abandoned";
}

std::u16string Describe(std::int32_t value) {
    const std::string digits = std::to_string(value);
    return u"value: " + std::u16string(digits.begin(), digits.end());
}

void PrintUnits(const char* label, std::u16string_view text) {
    std::fprintf(stderr, "%s (%zu code units, hex):", label, text.size());
    for (const char16_t unit : text) {
        std::fprintf(stderr, " %04x", static_cast<unsigned>(unit));
    }
    std::fprintf(stderr, "\n");
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    const std::u16string& text;
};

void PrintInput(const Input& input) {
    std::fprintf(stderr, "input bytes (hex, for xxd -r -p):\n");
    for (std::size_t i = 0; i < input.size; ++i) {
        std::fprintf(stderr, "%02x", static_cast<unsigned>(input.data[i]));
    }
    std::fprintf(stderr, "\n");
    PrintUnits("input text", input.text);
}

void Check(const Input& input, const char* what, const std::u16string& fast, const std::u16string& expected) {
    if (fast == expected) {
        return;
    }
    std::fprintf(stderr, "\nmismatch: %s\n", what);
    PrintInput(input);
    PrintUnits("fast converter", fast);
    PrintUnits("reference", expected);
    std::fprintf(stderr, "fast converter: %s\nreference:      %s\n", platform::ToUtf8(fast).c_str(),
                 platform::ToUtf8(expected).c_str());
    std::abort();
}

void CheckExtractBetween(const Input& input, std::u16string_view opener, std::u16string_view closer) {
    std::u16string fast_source = input.text;
    std::u16string reference_source = input.text;
    Check(input, "ExtractBetween result", conversion::ExtractBetween(fast_source, opener, closer),
          reference::ExtractBetween(reference_source, opener, closer));
    Check(input, "ExtractBetween source afterwards", fast_source, reference_source);
}

// Plain references of every length, long enough to fill a few of the widest decoding blocks. In front
// of an input they leave its outcome as it was, a result gaining their units in front, and the input is
// then met where a block path hands over to the general loop.
const std::u16string& LongRunText() {
    static const std::u16string text = [] {
        std::u16string t;
        for (int i = 0; i < 6; ++i) {
            t += u"\t\u00e9\u4e00\uffffA c\u2710";
        }
        return t;
    }();
    return text;
}

// A report as one comparable text: the stop, the position, the body and the units.
std::u16string Describe(const reference::DecodeReport& report) {
    static constexpr const char16_t* kStops[] = {u"Complete", u"CloserFirst", u"EmptyReference",
                                                 u"NotAnInteger"};
    const std::string position = std::to_string(report.position);
    return std::u16string(kStops[static_cast<int>(report.stop)]) + u" at " +
           std::u16string(position.begin(), position.end()) + u", body " + report.body + u", units " +
           report.units;
}

// DecodeReferencesTo on one path, into exactly DecodedCapacity units so that the sanitizer sees a write
// past them. A body that is no view of the input just past its reference's "&#" is a fault of its own,
// and so is a unit written after the end the decoding returns (the buffer is filled with a mark first).
reference::DecodeReport ReportOn(conversion::detail::Kernel path, std::u16string_view text) {
    constexpr char16_t kUntouched = u'\uFDEF';
    std::vector<char16_t> out(conversion::DecodedCapacity(text.size()), kUntouched);
    conversion::DecodeStatus status;
    const conversion::detail::KernelCap cap(path);
    char16_t* const end = conversion::DecodeReferencesTo(text, out.data(), status);
    reference::DecodeReport report{status.stop, status.position, std::u16string(status.body),
                                   std::u16string(out.data(), end)};
    if (status.stop == conversion::DecodeStop::NotAnInteger &&
        status.body.data() != text.data() + status.position + conversion::RefOpen.size()) {
        report.body = u"(a view outside its reference)";
    }
    if (std::any_of(out.begin() + (end - out.data()), out.end(),
                    [](char16_t unit) { return unit != kUntouched; })) {
        report.units += u"(written past the end)";
    }
    return report;
}

void CheckReports(const Input& input, std::u16string_view text, const char* where) {
    const std::u16string expected = Describe(reference::DecodeReferencesReporting(text));
    for (const auto path : conversion::detail::AvailableKernels()) {
        const std::string name =
            std::string("DecodeReferencesTo on ") + conversion::detail::KernelName(path) + where;
        Check(input, name.c_str(), Describe(ReportOn(path, text)), expected);
    }
    std::u16string units;
    const conversion::DecodeStatus status = conversion::TryDecodeReferences(text, units);
    Check(input, (std::string("TryDecodeReferences") + where).c_str(),
          Describe(reference::DecodeReport{status.stop, status.position, std::u16string(status.body), units}),
          expected);
}

// The resumable decoding fed the text in pieces cut where `engine` says, and, between pieces, now
// and then replaced by a new decoder that goes on from its mark. Its units and stop, as a report.
reference::DecodeReport Resumed(std::u16string_view text, std::mt19937& engine,
                                conversion::Numbering numbering, bool bulk) {
    const std::size_t most = 1 + engine() % (engine() % 2 == 0 ? 4 : 48);
    conversion::ResumableDecoder decoder(numbering, conversion::ResumableDecoder::kWholeBody, bulk);
    std::u16string units;
    for (std::size_t done = 0; done < text.size();) {
        if (decoder.CanMark() && engine() % 3 == 0)
            decoder = conversion::ResumableDecoder(decoder.Mark(), numbering,
                                                   conversion::ResumableDecoder::kWholeBody, bulk);
        const std::size_t length = std::min<std::size_t>(text.size() - done, 1 + engine() % most);
        std::vector<char16_t> out(conversion::ResumableDecoder::Capacity(length));
        const char16_t* end = decoder.Feed(text.substr(done, length), out.data());
        units.append(out.data(), static_cast<std::size_t>(end - out.data()));
        done += length;
    }
    const conversion::DecodeProblem& problem = decoder.Problem();
    // A stop that the whole-text decoding cannot give (code points only) is told apart by its name.
    static constexpr conversion::DecodeStop kStops[] = {
        conversion::DecodeStop::Complete, conversion::DecodeStop::CloserFirst,
        conversion::DecodeStop::EmptyReference, conversion::DecodeStop::NotAnInteger,
        conversion::DecodeStop::NotAnInteger};
    reference::DecodeReport report{
        kStops[static_cast<int>(problem.stop)],
        problem.stop == conversion::ResumeStop::None ? 0 : static_cast<std::size_t>(problem.position),
        problem.body, units};
    if (problem.stop == conversion::ResumeStop::NotACodePoint)
        report.body = u"(no code point) " + report.body;
    return report;
}

void CheckResumable(const Input& input) {
    // The cutting comes from the bytes themselves, so that a saved input replays the same.
    std::uint32_t seed = 2166136261u;
    for (std::size_t i = 0; i < input.size; ++i)
        seed = (seed ^ input.data[i]) * 16777619u;
    // Where a Complete decoding used the text up to is the whole text's to tell, not the pieces'.
    reference::DecodeReport whole = reference::DecodeReferencesReporting(input.text);
    if (whole.stop == conversion::DecodeStop::Complete)
        whole.position = 0;
    const std::u16string expected = Describe(whole);
    for (const bool bulk : {true, false}) {
        std::mt19937 engine(seed);
        Check(
            input,
            bulk ? "resumable decoding, cut and resumed" : "resumable decoding unit by unit, cut and resumed",
            Describe(Resumed(input.text, engine, conversion::Numbering::CodeUnits, bulk)), expected);
    }
    // Code points have no literal decoder: the kernels' way must give what the unit-by-unit one gives.
    std::mt19937 first(seed);
    std::mt19937 second(seed);
    Check(input, "resumable decoding of code points, in bulk and unit by unit",
          Describe(Resumed(input.text, first, conversion::Numbering::CodePoints, true)),
          Describe(Resumed(input.text, second, conversion::Numbering::CodePoints, false)));
}

void CheckAll(const Input& input) {
    const std::u16string& text = input.text;
    const std::u16string expected = Outcome([&] { return Describe(reference::DecodeReferences(text)); });
    Check(input, "DecodeReferences", Outcome([&] { return Describe(conversion::DecodeReferences(text)); }),
          expected);
    const std::u16string after_run = conversion::EncodeReferences(LongRunText()) + text;
    const std::u16string expected_after_run =
        expected.starts_with(u"Result: ") ? u"Result: " + LongRunText() + expected.substr(8) : expected;
    // Every decoding path the processor has, each on its own.
    for (const auto path : conversion::detail::AvailableKernels()) {
        const std::string name = std::string("DecodeReferences on ") + conversion::detail::KernelName(path);
        const conversion::detail::KernelCap cap(path);
        Check(input, name.c_str(), Outcome([&] { return Describe(conversion::DecodeReferences(text)); }),
              expected);
        Check(input, (name + " after a long run").c_str(),
              Outcome([&] { return Describe(conversion::DecodeReferences(after_run)); }), expected_after_run);
    }
    CheckReports(input, text, "");
    CheckReports(input, after_run, " after a long run");
    CheckResumable(input);
    Check(input, "ParseInt32", Outcome([&] { return Describe(conversion::ParseInt32(text)); }),
          Outcome([&] { return Describe(reference::ParseInt32(text)); }));

    const std::u16string encoded = conversion::EncodeReferences(text);
    Check(input, "EncodeReferences", encoded, reference::EncodeReferences(text));
    Check(input, "DecodeReferences of the encoding",
          Outcome([&] { return Describe(conversion::DecodeReferences(encoded)); }), u"Result: " + text);
    // Into a buffer of exactly EncodedLength units, in two pieces cut where the input's first unit says,
    // so that the sanitizer sees a write past the end.
    const std::size_t length = conversion::EncodedLength(text);
    std::vector<char16_t> buffer(length);
    const std::size_t cut = text.empty() ? 0 : text[0] % (text.size() + 1);
    char16_t* out = conversion::EncodeReferencesTo(std::u16string_view(text).substr(0, cut), buffer.data());
    out = conversion::EncodeReferencesTo(std::u16string_view(text).substr(cut), out);
    Check(input, "EncodeReferencesTo's length", Describe(static_cast<std::int32_t>(out - buffer.data())),
          Describe(static_cast<std::int32_t>(encoded.size())));
    Check(input, "EncodeReferencesTo", std::u16string(buffer.begin(), buffer.end()), encoded);

    CheckExtractBetween(input, conversion::RefOpen, conversion::RefClose);
    CheckExtractBetween(input, u"", conversion::RefClose);
    CheckExtractBetween(input, conversion::RefOpen, u"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = TextFromInput(data, size);
    const Input input{data, size, text};
    // The conversion error is the only exception either converter may throw; it is caught and
    // compared above. Anything else is a fault of its own.
    try {
        CheckAll(input);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "\nunexpected exception: %s\n", e.what());
        PrintInput(input);
        std::abort();
    }
    return 0;
}
