// Feeds arbitrary input to the streaming converter in pieces cut by the input itself and stops at
// the first difference from the whole-text converter, or between two cuttings of the same bytes,
// printing the input so that it can be saved and replayed.
//
// The last byte chooses the cutting (a seed for the piece lengths); the one before it, how the rest
// becomes UTF-16 (as references_fuzzer reads its inputs: a unit per byte, little-endian pairs, or
// pieces of the format).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/kernel_registry.h"
#include "conversion/references.h"
#include "conversion/utf8.h"
#include "convert/keep_text_decoder.h"
#include "convert/reference_stream.h"
#include "convert/stream_converter.h"
#include "fuzz/fuzzed_input.h"
#include "fuzz/replay_main.h"
#include "tests/convert/stream_helpers.h"

namespace {

using orlavane_stream_test::Converted;
using orlavane_stream_test::Feed;
using orlavane_stream_test::HasLoneSurrogate;
using orlavane_stream_test::Utf8;

// Picked by byte % 24, so a byte of 25 gives ";". The two surrogate halves are separate pieces: 19
// then 20 makes a pair, either without the other a lone surrogate. Reordering or resizing the
// table changes what saved inputs mean.
constexpr std::array<std::u16string_view, 24> kPieces = {
    u"&#", u";", u"&", u"#", u"0",  u"1",     u"6",   u"9",      u"+",      u"-",    u" ",      u"$",
    u"x",  u"X", u"a", u"F", u"\0", u"&#65;", u"&#;", u"\xd83d", u"\xde00", u"\r\n", u"\u00e9", u"0000",
};

// A view of the fuzzer's own bytes, control bytes included. It serves both for printing a failure
// and as the raw UTF-8 that the checks feed.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
};

// Two digits a byte with no separators, so the printed line turns back into the exact input. The
// abort is what makes the fuzzer count the run as a crash.
[[noreturn]] void Fail(const Input& input, const char* what) {
    std::fprintf(stderr, "\nmismatch: %s\ninput bytes (hex, for xxd -r -p):\n", what);
    for (std::size_t i = 0; i < input.size; ++i)
        std::fprintf(stderr, "%02x", static_cast<unsigned>(input.data[i]));
    std::fprintf(stderr, "\n");
    std::abort();
}

void Check(const Input& input, bool same, const char* what) {
    if (!same)
        Fail(input, what);
}

// Splits size into lengths of at least 1 that add up to it; a size of 0 gives no pieces. The same
// seed and size give the same lengths everywhere, since the standard fixes what mt19937 yields and
// plain remainders are used instead of a library distribution.
std::vector<std::size_t> Cuts(std::uint8_t seed, std::size_t size) {
    std::mt19937 engine(seed);
    // A seed divisible by 4 cuts into single units. Other even seeds draw a longest piece of 1 to
    // 5, odd ones 1 to 40, so both dense cuts and pieces long enough for bulk work occur.
    const std::size_t most = seed % 4 == 0 ? 1 : 1 + engine() % (seed % 2 == 0 ? 5 : 40);
    std::vector<std::size_t> lengths;
    for (std::size_t done = 0; done < size;) {
        const std::size_t length = std::min<std::size_t>(size - done, 1 + engine() % most);
        lengths.push_back(length);
        done += length;
    }
    return lengths;
}

// Output written before a failure counts too: two runs that fail alike but gave different bytes
// first are not the same.
bool SameOutcome(const Converted& a, const Converted& b) {
    if (a.bytes != b.bytes || a.error.has_value() != b.error.has_value())
        return false;
    // Reading b.error here relies on the check above, which has made sure that both runs failed or
    // neither did.
    return !a.error || (a.error->kind == b.error->kind && a.error->offset == b.error->offset &&
                        a.error->opener == b.error->opener && a.error->body == b.error->body &&
                        a.error->bodyLength == b.error->bodyLength && a.error->value == b.error->value);
}

// Streams the text in the given cuts and holds units, stop, position and body against the
// whole-text decoding. The cuts must add up to the text's length, or its end would go unread.
void CheckReferenceStream(const Input& input, std::u16string_view text,
                          const std::vector<std::size_t>& cuts) {
    std::u16string whole;
    const conversion::DecodeStatus status = conversion::TryDecodeReferences(text, whole);
    // The limit bounds how much of a refused body the decoder keeps. 1 and 3 are short enough for
    // ordinary inputs to exceed them.
    for (const std::size_t limit :
         {convert::ReferenceStreamDecoder::kBodyLimit, std::size_t{1}, std::size_t{3}}) {
        for (const bool bulk : {true, false}) {
            convert::ReferenceStreamDecoder decoder(convert::Numbering::CodeUnits, limit, bulk);
            std::u16string streamed;
            std::size_t done = 0;
            // Feeding goes on after a problem, so this also checks that a stopped decoder adds no
            // more units.
            for (const std::size_t length : cuts) {
                // A new buffer of exactly Capacity units for each piece lets a sanitizer catch a
                // write past what the decoder promises.
                std::vector<char16_t> out(convert::ReferenceStreamDecoder::Capacity(length));
                const char16_t* end = decoder.Feed(text.substr(done, length), out.data());
                streamed.append(out.data(), static_cast<std::size_t>(end - out.data()));
                done += length;
            }
            const convert::ReferenceProblem& problem = decoder.Problem();
            Check(input, streamed == whole, "units decoded");
            Check(input,
                  (problem.stop == convert::ReferenceStop::None) ==
                      (status.stop == conversion::DecodeStop::Complete),
                  "whether the decoding completes");
            // A completed decoding has no stop to describe, so the checks below are for failures
            // only.
            if (status.stop == conversion::DecodeStop::Complete)
                continue;
            Check(input, problem.position == status.position, "where the decoding stops");
            // The two converters have separate enums, so equal stops are paired by name. A stop
            // the whole-text decoder has no counterpart for fails the check.
            const bool sameStop = (status.stop == conversion::DecodeStop::CloserFirst &&
                                   problem.stop == convert::ReferenceStop::CloserFirst) ||
                                  (status.stop == conversion::DecodeStop::EmptyReference &&
                                   problem.stop == convert::ReferenceStop::EmptyReference) ||
                                  (status.stop == conversion::DecodeStop::NotAnInteger &&
                                   problem.stop == convert::ReferenceStop::NotAnInteger);
            Check(input, sameStop, "how the decoding stops");
            if (status.stop == conversion::DecodeStop::NotAnInteger) {
                // The body may be cut short but its length may not: a refused body of 5 units
                // under a limit of 3 must be kept as its first 3, with bodyLength 5.
                Check(
                    input,
                    problem.bodyLength == status.body.size() && problem.body == status.body.substr(0, limit),
                    "the body of the conversion error");
            }
        }
    }
}

// The modes for documents: both ways through UTF-16LE give every unit back, cut anywhere; the raw
// bytes, decoded keeping text or encoded in each style, come out the same cut and whole.
void CheckModes(const Input& input, const std::string& utf16, std::uint8_t seed) {
    using convert::Numbering;
    using convert::TextEncoding;
    // The whole input, seed and mode bytes included, and seldom valid UTF-8. With no expected
    // result to hold it to, it is only compared between cuttings.
    const std::string_view raw(reinterpret_cast<const char*>(input.data), input.size);
    // Three of the four settings of the two flags. Both off is not tried here; CheckAll builds its
    // encoders without a style argument.
    for (const convert::ReferenceStyle style :
         {convert::ReferenceStyle{true, false}, convert::ReferenceStyle{false, true},
          convert::ReferenceStyle{true, true}}) {
        for (const auto numbering : {Numbering::CodeUnits, Numbering::CodePoints}) {
            const Converted encoded = Feed(convert::StreamEncoder(TextEncoding::Utf16Le, numbering, style),
                                           utf16, Cuts(seed, utf16.size()));
            // UTF-16LE can hold any unit, lone surrogates too, and utf16 always has an even number
            // of bytes, so no error is acceptable here.
            Check(input, !encoded.error, "encoding a mode from UTF-16LE");
            // The shift by 5 cuts the references differently from the UTF-16 bytes: seed 3 becomes
            // 8, which means single bytes. The cast wraps, so seed 254 becomes 3.
            const std::vector<std::size_t> cuts =
                Cuts(static_cast<std::uint8_t>(seed + 5), encoded.bytes.size());
            const Converted kept =
                Feed(convert::KeepTextDecoder(TextEncoding::Utf16Le, numbering), encoded.bytes, cuts);
            Check(input, !kept.error && kept.bytes == utf16, "--keep-text gives back what the modes encode");
            // With keepAscii the round trip is asked of KeepTextDecoder alone; the default decoder
            // has to give the units back only when no ASCII was kept as text.
            if (!style.keepAscii) {
                const Converted plain =
                    Feed(convert::StreamDecoder(TextEncoding::Utf16Le, numbering), encoded.bytes, cuts);
                Check(input, !plain.error && plain.bytes == utf16, "the default decoding gives back --hex");
            }
            Check(input,
                  SameOutcome(
                      Feed(convert::StreamEncoder(TextEncoding::Utf8, numbering, style), raw,
                           Cuts(seed, raw.size())),
                      Feed(convert::StreamEncoder(TextEncoding::Utf8, numbering, style), raw, {raw.size()})),
                  "encoding raw UTF-8 in a mode, cut and whole");
        }
    }
    // For a decoder the encoding names its output. UTF-8 has no form for a lone surrogate while
    // UTF-16BE can carry one, so the two can end differently on the same references.
    for (const auto encoding : {TextEncoding::Utf8, TextEncoding::Utf16Be}) {
        for (const auto numbering : {Numbering::CodeUnits, Numbering::CodePoints}) {
            Check(
                input,
                SameOutcome(Feed(convert::KeepTextDecoder(encoding, numbering), raw, Cuts(seed, raw.size())),
                            Feed(convert::KeepTextDecoder(encoding, numbering), raw, {raw.size()})),
                "decoding raw UTF-8 keeping text, cut and whole");
        }
    }
}

// Runs under whatever kernel cap the caller holds. Whole-text results are the yardstick where
// there are any; elsewhere two cuttings of the same bytes have to agree.
void CheckAll(const Input& input, std::u16string_view text, std::uint8_t seed) {
    const std::vector<std::size_t> unitCuts = Cuts(seed, text.size());
    CheckReferenceStream(input, text, unitCuts);

    // Encoding from UTF-16LE, which holds every unit: the whole text's encoding, in both numberings
    // the same whatever the cutting.
    std::string utf16;
    // Low byte first by arithmetic, so the bytes are the same on a host of either byte order.
    for (const char16_t unit : text) {
        utf16 += static_cast<char>(unit & 0xff);
        utf16 += static_cast<char>(unit >> 8);
    }
    CheckModes(input, utf16, seed);
    // These cuts count bytes, not units, so a piece may end inside a unit or between the halves of
    // a surrogate pair, and the encoder has to carry the rest over.
    const std::vector<std::size_t> byteCuts = Cuts(static_cast<std::uint8_t>(seed + 1), utf16.size());
    const Converted encoded =
        Feed(convert::StreamEncoder(convert::TextEncoding::Utf16Le, convert::Numbering::CodeUnits), utf16,
             byteCuts);
    const std::u16string references = conversion::EncodeReferences(text);
    // References are plain ASCII, so narrowing each unit to a char loses nothing.
    Check(input, !encoded.error && encoded.bytes == std::string(references.begin(), references.end()),
          "encoding from UTF-16LE");
    const Converted points =
        Feed(convert::StreamEncoder(convert::TextEncoding::Utf16Le, convert::Numbering::CodePoints), utf16,
             byteCuts);
    // No whole-text encoder for code points is at hand here, so the reference is the same encoder
    // fed everything as one piece.
    Check(input,
          SameOutcome(points, Feed(convert::StreamEncoder(convert::TextEncoding::Utf16Le,
                                                          convert::Numbering::CodePoints),
                                   utf16, {utf16.size()})),
          "encoding code points, cut and whole");

    // The text's own bytes read as UTF-8 whatever they are, cut two ways: the same outcome.
    const std::string_view raw(reinterpret_cast<const char*>(input.data), input.size);
    for (const auto numbering : {convert::Numbering::CodeUnits, convert::Numbering::CodePoints}) {
        // The outcomes include the error and its offset, so malformed bytes must be refused at the
        // same place however they are cut.
        Check(input,
              SameOutcome(
                  Feed(convert::StreamEncoder(convert::TextEncoding::Utf8, numbering), raw,
                       Cuts(seed, raw.size())),
                  Feed(convert::StreamEncoder(convert::TextEncoding::Utf8, numbering), raw, {raw.size()})),
              "encoding raw UTF-8, cut and whole");
        Check(input,
              SameOutcome(
                  Feed(convert::StreamDecoder(convert::TextEncoding::Utf8, numbering, 2), raw,
                       Cuts(seed, raw.size())),
                  Feed(convert::StreamDecoder(convert::TextEncoding::Utf8, numbering, 2), raw, {raw.size()})),
              "decoding raw UTF-8, cut and whole");
    }

    // Decoding the text from UTF-8 gives the whole text's result when it has one; encoding its UTF-8
    // form, in blocks long enough for the encoder's vector windows or cut small, gives its references.
    if (!HasLoneSurrogate(text)) {
        const std::string bytes = Utf8(text);
        // Here 0 stands for one uncut block, not for the single-byte pieces Cuts would make of it.
        // The braces below build a list of one length, not a vector of that many zeros.
        for (const std::uint8_t cutting : {static_cast<std::uint8_t>(seed + 3), std::uint8_t{0}}) {
            const Converted fromUtf8 = Feed(
                convert::StreamEncoder(convert::TextEncoding::Utf8, convert::Numbering::CodeUnits), bytes,
                cutting == 0 ? std::vector<std::size_t>{bytes.size()} : Cuts(cutting, bytes.size()));
            Check(input,
                  !fromUtf8.error && fromUtf8.bytes == std::string(references.begin(), references.end()),
                  "encoding from UTF-8");
        }
        std::u16string whole;
        const conversion::DecodeStatus status = conversion::TryDecodeReferences(text, whole);
        // UTF-16LE output can hold whatever units the references name. The text "&#55357;" has no
        // lone surrogate itself but decodes to one, 0xd83d.
        const Converted decoded =
            Feed(convert::StreamDecoder(convert::TextEncoding::Utf16Le, convert::Numbering::CodeUnits), bytes,
                 Cuts(seed, bytes.size()));
        Check(input, decoded.error.has_value() == (status.stop != conversion::DecodeStop::Complete),
              "whether decoding from UTF-8 fails");
        // On a failed decoding, whole holds the units before the stop, and the stream must have
        // written exactly those, so the bytes are compared either way.
        std::string expected;
        for (const char16_t unit : whole) {
            expected += static_cast<char>(unit & 0xff);
            expected += static_cast<char>(unit >> 8);
        }
        Check(input, decoded.bytes == expected, "decoding from UTF-8 into UTF-16LE");
        // Asked only of results that UTF-8 can express: the input being free of lone surrogates
        // does not make the decoded units so.
        if (!HasLoneSurrogate(whole) && status.stop == conversion::DecodeStop::Complete) {
            const Converted utf8 =
                Feed(convert::StreamDecoder(convert::TextEncoding::Utf8, convert::Numbering::CodeUnits),
                     bytes, Cuts(static_cast<std::uint8_t>(seed + 2), bytes.size()));
            Check(input, !utf8.error && utf8.bytes == Utf8(whole), "decoding from UTF-8 into UTF-8");
        }
    }
}

// Each kernel's UTF-8 writer against the literal one: the same bytes, stopping at the same unit (a lone
// surrogate, or a high one at the very end), and nothing stored beyond the room it may use.
void CheckUtf8Writers(const Input& input, std::u16string_view text) {
    // Becomes the length of the longest well-formed prefix, the unit where each writer must stop.
    // For "a", 0xd83d, 0xde00, 0xd83d it ends at 3, as the last high half has no partner.
    std::size_t valid = 0;
    while (valid < text.size()) {
        const char16_t unit = text[valid];
        const bool high = unit >= 0xd800 && unit < 0xdc00;
        if (unit >= 0xdc00 && unit < 0xe000)
            break;
        // The end is tested first, so text[valid + 1] is not read past the view.
        if (high && (valid + 1 == text.size() || text[valid + 1] < 0xdc00 || text[valid + 1] >= 0xe000))
            break;
        valid += high ? 2 : 1;
    }
    const std::string expected = Utf8(text.substr(0, valid));
    for (const auto kernel : conversion::detail::AvailableKernels()) {
        const conversion::detail::KernelCap cap(kernel);
        // Three bytes a unit is the worst case: a unit of 0x0800 or above takes three, while a
        // surrogate pair takes four for its two units. The slack is extra room for stores beyond
        // the end the writer returns.
        std::vector<char> out(3 * text.size() + conversion::kUtf8WriteSlack);
        std::size_t used = 0;
        char* end = conversion::WriteUtf8(text, used, out.data());
        const std::string name = std::string("UTF-8 writer on ") + conversion::detail::KernelName(kernel);
        // Both the count of units used and the bytes have to match: a writer that stops early or
        // runs past a lone surrogate fails on used.
        Check(input, used == valid && std::string(out.data(), end) == expected, name.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input input{data, size};
    FuzzedDataProvider provider(data, size);
    // Both single bytes must be taken before the remaining ones, and in this order. Input 41 42 01
    // 03 gives seed 3, mode 1 and the text "AB"; an empty input gives seed 0, mode 0 and empty
    // text.
    const auto seed = provider.ConsumeIntegral<std::uint8_t>();
    const auto mode = provider.ConsumeIntegral<std::uint8_t>();
    const std::vector<std::uint8_t> bytes = provider.ConsumeRemainingBytes<std::uint8_t>();
    std::u16string text;
    switch (mode % 3) {
        case 1:
            text.assign(bytes.begin(), bytes.end());
            break;
        case 2:
            // An odd last byte has no partner and is dropped.
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
            break;
        default:
            for (const std::uint8_t byte : bytes)
                text += kPieces[byte % kPieces.size()];
            break;
    }
    // The stream's bulk paths run on the converter's kernels: every one of them, in turn.
    for (const auto kernel : conversion::detail::AvailableKernels()) {
        // The cap lives for one round and is destroyed before the next kernel's is made.
        const conversion::detail::KernelCap cap(kernel);
        CheckAll(input, text, seed);
    }
    // Stays outside the loop because it goes through the kernels itself, setting its own cap for
    // each.
    CheckUtf8Writers(input, text);
    return 0;
}
