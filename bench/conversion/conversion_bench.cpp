// Encoding and decoding speed by kind of text and size.
//
// A size is the plain text's size in UTF-16, 2 bytes a code unit: "64KiB" is 32,768 code units, and
// so 32,768 references either way. Encode reads that text; Decode reads its encoding, which is several
// times longer. bytes_per_second counts what the call reads; refs/s counts references written or read.
//
// Every input is checked before it is timed: decoding its encoding gives it back, and at the small
// sizes both directions agree with the literal converter.
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

#include "conversion/references.h"
#include "platform/exceptions.h"
#include "tests/reference/reference_converter.h"

namespace {

enum class Mix { Ascii, Latin, Cjk, Emoji, Lines, Mixed };

const char* MixName(Mix mix) {
    switch (mix) {
        case Mix::Ascii:
            return "ascii";
        case Mix::Latin:
            return "latin";
        case Mix::Cjk:
            return "cjk";
        case Mix::Emoji:
            return "emoji";
        case Mix::Lines:
            return "lines";
        case Mix::Mixed:
            return "mixed";
    }
    return "?";
}

constexpr Mix kMixes[] = {Mix::Ascii, Mix::Latin, Mix::Cjk, Mix::Emoji, Mix::Lines, Mix::Mixed};

constexpr std::size_t KiB = 1024;
constexpr std::size_t kFastSizes[] = {64 * KiB, 256 * KiB, 512 * KiB, 1024 * KiB, 8192 * KiB};
// The literal decoder erases the front of its working copy after every reference, so its time grows
// with the square of the size; beyond these it would take minutes.
constexpr std::size_t kReferenceSizes[] = {16 * KiB, 64 * KiB};
constexpr std::size_t kCheckedAgainstReferenceUpTo = 64 * KiB;

class TextMaker {
  public:
    explicit TextMaker(std::uint32_t seed) : engine_(seed) {}

    // Appends one character (one or two code units) of the given kind; Mixed switches kinds in runs.
    void Append(Mix mix, std::u16string& text) {
        switch (mix) {
            case Mix::Ascii:
                text += Pick(5) == 0 ? u' ' : static_cast<char16_t>(u'a' + Pick(26));
                if (Pick(40) == 0) {
                    text += u".,;!?"[Pick(5)];
                }
                break;
            case Mix::Latin:
                // Mostly letters of Latin-1 and Latin Extended-A, between plain ones.
                text += Pick(3) == 0 ? static_cast<char16_t>(u'a' + Pick(26))
                                     : static_cast<char16_t>(0x00C0 + Pick(0x17F - 0xC0 + 1));
                if (Pick(7) == 0) {
                    text += u' ';
                }
                break;
            case Mix::Cjk:
                text +=
                    Pick(20) == 0 ? u"\u3001\u3002"[Pick(2)] : static_cast<char16_t>(0x4E00 + Pick(0x5200));
                break;
            case Mix::Emoji: {
                const std::uint32_t c = 0x1F300 + Pick(0x800) - 0x10000;
                text += static_cast<char16_t>(0xD800 + (c >> 10));
                text += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
                if (Pick(6) == 0) {
                    text += u' ';
                }
                break;
            }
            case Mix::Lines:
                // Short lines, as a pasted list or log: one CR LF every ten code units or so.
                if (Pick(10) == 0) {
                    text += u"\r\n";
                } else {
                    text += Pick(6) == 0 ? u' ' : static_cast<char16_t>(u'A' + Pick(58));
                }
                break;
            case Mix::Mixed:
                if (run_left_ == 0) {
                    run_ = kMixes[Pick(5)];
                    run_left_ = 16 + Pick(240);
                }
                --run_left_;
                Append(run_, text);
                break;
        }
    }

  private:
    std::uint32_t Pick(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }

    std::mt19937 engine_;
    Mix run_ = Mix::Ascii;
    std::uint32_t run_left_ = 0;
};

std::u16string MakeText(Mix mix, std::size_t bytes) {
    const std::size_t units = bytes / sizeof(char16_t);
    TextMaker maker(static_cast<std::uint32_t>(mix) * 7919u + 1u);
    std::u16string text;
    text.reserve(units + 4);
    while (text.size() < units) {
        maker.Append(mix, text);
    }
    // Cut to size without splitting a surrogate pair.
    text.resize(units);
    if (char16_t& last = text.back(); last >= 0xD800 && last <= 0xDBFF) {
        last = u' ';
    }
    return text;
}

struct Input {
    std::u16string text;
    std::u16string encoded;
    std::string problem;  // why it cannot be timed; empty when it passed its checks
};

const Input& GetInput(Mix mix, std::size_t bytes) {
    static std::map<std::tuple<Mix, std::size_t>, Input> inputs;
    const auto key = std::make_tuple(mix, bytes);
    if (const auto found = inputs.find(key); found != inputs.end()) {
        return found->second;
    }
    Input input;
    input.text = MakeText(mix, bytes);
    input.encoded = conversion::EncodeReferences(input.text);
    try {
        if (conversion::DecodeReferences(input.encoded) != input.text) {
            input.problem = "decoding the encoding does not give the text back";
        } else if (bytes <= kCheckedAgainstReferenceUpTo) {
            if (reference::EncodeReferences(input.text) != input.encoded) {
                input.problem = "the encoding differs from the reference converter's";
            } else if (reference::DecodeReferences(input.encoded) != input.text) {
                input.problem = "the reference converter decodes the encoding differently";
            }
        }
    } catch (const platform::Exception& e) {
        input.problem = std::string("conversion error: ") + e.what();
    }
    return inputs.emplace(key, std::move(input)).first->second;
}

void SetCounters(benchmark::State& state, std::size_t bytes_read, std::size_t refs) {
    const auto iterations = static_cast<std::int64_t>(state.iterations());
    state.SetBytesProcessed(iterations * static_cast<std::int64_t>(bytes_read));
    state.counters["refs/s"] = benchmark::Counter(static_cast<double>(refs) * static_cast<double>(iterations),
                                                  benchmark::Counter::kIsRate);
}

template <std::u16string (*Encode)(std::u16string_view)>
void BM_Encode(benchmark::State& state, Mix mix, std::size_t bytes) {
    const Input& input = GetInput(mix, bytes);
    if (!input.problem.empty()) {
        state.SkipWithError(input.problem.c_str());
        return;
    }
    for (auto _ : state) {
        std::u16string encoded = Encode(input.text);
        benchmark::DoNotOptimize(encoded.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, input.text.size() * sizeof(char16_t), input.text.size());
}

template <conversion::DecodeOutcome (*Decode)(std::u16string_view)>
void BM_Decode(benchmark::State& state, Mix mix, std::size_t bytes) {
    const Input& input = GetInput(mix, bytes);
    if (!input.problem.empty()) {
        state.SkipWithError(input.problem.c_str());
        return;
    }
    for (auto _ : state) {
        conversion::DecodeOutcome decoded = Decode(input.encoded);
        benchmark::DoNotOptimize(decoded->data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, input.encoded.size() * sizeof(char16_t), input.text.size());
}

// Only what every encoding of the input costs before a single reference is written: a fresh string
// of the encoding's length, filled once. Beyond glibc's largest heap block (32 MB) such a string is
// new memory from the kernel on every call, and its page faults alone then outweigh the encoding.
void BM_ResultOnly(benchmark::State& state, Mix mix, std::size_t bytes) {
    const Input& input = GetInput(mix, bytes);
    for (auto _ : state) {
        std::u16string result(input.encoded.size(), u'\0');
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, input.text.size() * sizeof(char16_t), input.text.size());
}

std::string Name(const char* what, Mix mix, std::size_t bytes) {
    return std::string(what) + "/" + MixName(mix) + "/" + std::to_string(bytes / KiB) + "KiB";
}

}  // namespace

int main(int argc, char** argv) {
    for (const Mix mix : kMixes) {
        for (const std::size_t bytes : kFastSizes) {
            benchmark::RegisterBenchmark(Name("Encode", mix, bytes).c_str(),
                                         BM_Encode<conversion::EncodeReferences>, mix, bytes)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(Name("Decode", mix, bytes).c_str(),
                                         BM_Decode<conversion::DecodeReferences>, mix, bytes)
                ->Unit(benchmark::kMicrosecond);
        }
        if (mix == Mix::Mixed) {
            for (const std::size_t bytes : kFastSizes) {
                benchmark::RegisterBenchmark(Name("EncodeResultOnly", mix, bytes).c_str(), BM_ResultOnly, mix,
                                             bytes)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
        for (const std::size_t bytes : kReferenceSizes) {
            benchmark::RegisterBenchmark(Name("ReferenceEncode", mix, bytes).c_str(),
                                         BM_Encode<reference::EncodeReferences>, mix, bytes)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(Name("ReferenceDecode", mix, bytes).c_str(),
                                         BM_Decode<reference::DecodeReferences>, mix, bytes)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
