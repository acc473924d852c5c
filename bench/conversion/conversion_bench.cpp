// Encoding and decoding speed by kind of text and size.
//
// A size is the plain text's size in UTF-16, 2 bytes a code unit: "64KiB" is 32,768 code units, and
// so 32,768 references either way. Encode reads that text; Decode reads its encoding, which is several
// times longer. bytes_per_second counts what the call reads; refs/s counts references written or read.
//
// Every input is checked before it is timed: decoding its encoding gives it back, and at the small
// sizes both directions agree with the literal converter.
//
// For mixed text of 4 M and 8 M code units (8192KiB, 16384KiB) further rows show where the time goes,
// all in the same run so that their ratios hold on any machine:
//   PlainEncode, PlainDecode          the plain loops anyone would write first;
//   DecodeOn/<path>                   each decoding path this processor has;
//   DecodeToOn/<path>                 the same through DecodeReferencesTo, into memory that is touched:
//                                     the path alone, without the result's fresh memory;
//   EncodeInto/<memory>               EncodeReferencesTo alone, into memory that is touched, fresh
//                                     from the kernel, or fresh and backed by 2 MiB pages;
//   Encode/DecodeResultCopy/<memory>  memcpy of the result into the same kinds of memory: the speed
//                                     of memory, which no converter returning new memory can beat;
//   EncodeZeroFilledString            a zero-filled string of the encoding's length, as results were
//                                     made before they were written in place.
// Filter them with --benchmark_filter='mixed/(8192|16384)KiB'. DecodeOn/<path> rows at 8192KiB give each
// path on every other kind of text as well: --benchmark_filter='DecodeOn/'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "conversion/kernel_registry.h"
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
// 4 M and 8 M code units, where the results no longer fit in any cache or heap block.
constexpr std::size_t kLargeSizes[] = {8192 * KiB, 16384 * KiB};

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

// The plain way to write each direction, as anyone would at first: append reference by reference to
// a growing string, and find, cut and parse each reference in turn. Timed in the same run as the
// converter, so that the ratio between them holds on any machine.
std::u16string PlainEncode(std::u16string_view input) {
    std::u16string out;
    for (const char16_t unit : input) {
        out += u"&#";
        char16_t digits[5];
        std::size_t count = 0;
        unsigned rest = unit;
        do {
            digits[count++] = static_cast<char16_t>(u'0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        while (count > 0) {
            out += digits[--count];
        }
        out += u';';
    }
    return out;
}

conversion::DecodeOutcome PlainDecode(std::u16string_view input) {
    std::u16string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = input.find(u"&#", pos);
        const std::size_t close = input.find(u';', pos);
        if (open == std::u16string_view::npos || close == std::u16string_view::npos) {
            return out;
        }
        if (close < open) {
            return std::nullopt;
        }
        const std::u16string_view body = input.substr(open + 2, close - open - 2);
        if (body.empty()) {
            return std::nullopt;
        }
        out += static_cast<char16_t>(static_cast<std::uint32_t>(conversion::ParseInt32(body)) & 0xFFFFu);
        pos = close + 1;
    }
}

// Where a result's time goes apart from the conversion itself: the same units copied with memcpy
// into memory that is already touched (the speed of memory), into fresh memory from the kernel in
// small pages, and into fresh memory asked to be backed by 2 MiB pages. A result beyond glibc's
// largest heap block (32 MB) is fresh memory on every call, so the last two bound what any converter
// returning a new string can reach.
enum class Memory { Touched, Fresh, FreshHuge };

const char* MemoryName(Memory memory) {
    switch (memory) {
        case Memory::Touched:
            return "touched";
        case Memory::Fresh:
            return "fresh";
        case Memory::FreshHuge:
            return "fresh-huge";
    }
    return "?";
}

#if defined(__linux__)
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// An anonymous mapping starting on a 2 MiB boundary, so that every 2 MiB of it can be one huge page.
class FreshBlock {
  public:
    FreshBlock(std::size_t bytes, bool huge) {
        size_ = (bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
        void* const p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            std::abort();
        }
        base_ = static_cast<char*>(p);
        const auto address = reinterpret_cast<std::uintptr_t>(base_);
        aligned_ = base_ + ((kHugePage - address % kHugePage) % kHugePage);
        madvise(aligned_, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    }
    ~FreshBlock() { munmap(base_, size_); }
    FreshBlock(const FreshBlock&) = delete;
    FreshBlock& operator=(const FreshBlock&) = delete;

    void* data() const { return aligned_; }

  private:
    char* base_ = nullptr;
    char* aligned_ = nullptr;
    std::size_t size_ = 0;
};
#endif

// The result's memory as the converter got it before it wrote results in place: a fresh string of the
// encoding's length, zero-filled first.
void BM_ZeroFilledString(benchmark::State& state, Mix mix, std::size_t bytes) {
    const Input& input = GetInput(mix, bytes);
    for (auto _ : state) {
        std::u16string result(input.encoded.size(), u'\0');
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, input.text.size() * sizeof(char16_t), input.text.size());
}

// The encoding alone, written with EncodeReferencesTo into each kind of memory.
void BM_EncodeInto(benchmark::State& state, Memory memory, Mix mix, std::size_t bytes) {
    const Input& input = GetInput(mix, bytes);
    const std::size_t result_bytes = input.encoded.size() * sizeof(char16_t);
    std::vector<char16_t> touched(memory == Memory::Touched ? input.encoded.size() : 0, u'x');
    for (auto _ : state) {
        if (memory == Memory::Touched) {
            conversion::EncodeReferencesTo(input.text, touched.data());
            benchmark::DoNotOptimize(touched.data());
        } else {
#if defined(__linux__)
            FreshBlock block(result_bytes, memory == Memory::FreshHuge);
            conversion::EncodeReferencesTo(input.text, static_cast<char16_t*>(block.data()));
            benchmark::DoNotOptimize(block.data());
#else
            state.SkipWithError("fresh memory is measured on Linux only");
            break;
#endif
        }
        benchmark::ClobberMemory();
    }
    SetCounters(state, input.text.size() * sizeof(char16_t), input.text.size());
}

// DecodeReferences on one of its block paths, to compare them on the same machine.
void BM_DecodeOn(benchmark::State& state, conversion::detail::Kernel path, Mix mix, std::size_t bytes) {
    const conversion::detail::KernelCap cap(path);
    const Input& input = GetInput(mix, bytes);
    if (!input.problem.empty()) {
        state.SkipWithError(input.problem.c_str());
        return;
    }
    if (conversion::DecodeReferences(input.encoded) != input.text) {
        state.SkipWithError("this path decodes the encoding differently");
        return;
    }
    for (auto _ : state) {
        conversion::DecodeOutcome decoded = conversion::DecodeReferences(input.encoded);
        benchmark::DoNotOptimize(decoded->data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, input.encoded.size() * sizeof(char16_t), input.text.size());
}

// DecodeReferencesTo on one path, into a buffer that stays touched from call to call.
void BM_DecodeToOn(benchmark::State& state, conversion::detail::Kernel path, Mix mix, std::size_t bytes) {
    const conversion::detail::KernelCap cap(path);
    const Input& input = GetInput(mix, bytes);
    if (!input.problem.empty()) {
        state.SkipWithError(input.problem.c_str());
        return;
    }
    std::vector<char16_t> out(conversion::DecodedCapacity(input.encoded.size()), u'x');
    conversion::DecodeStatus status;
    const char16_t* end = conversion::DecodeReferencesTo(input.encoded, out.data(), status);
    if (status.stop != conversion::DecodeStop::Complete ||
        std::u16string_view(out.data(), static_cast<std::size_t>(end - out.data())) != input.text) {
        state.SkipWithError("this path decodes the encoding differently");
        return;
    }
    for (auto _ : state) {
        end = conversion::DecodeReferencesTo(input.encoded, out.data(), status);
        benchmark::DoNotOptimize(end);
        benchmark::ClobberMemory();
    }
    SetCounters(state, input.encoded.size() * sizeof(char16_t), input.text.size());
}

void BM_Copy(benchmark::State& state, Memory memory, bool encoding, Mix mix, std::size_t bytes) {
    const Input& input = GetInput(mix, bytes);
    const std::u16string& result = encoding ? input.encoded : input.text;
    const std::size_t result_bytes = result.size() * sizeof(char16_t);
    std::vector<char16_t> touched(memory == Memory::Touched ? result.size() : 0, u'x');
    for (auto _ : state) {
        if (memory == Memory::Touched) {
            std::memcpy(touched.data(), result.data(), result_bytes);
            benchmark::DoNotOptimize(touched.data());
        } else {
#if defined(__linux__)
            FreshBlock block(result_bytes, memory == Memory::FreshHuge);
            std::memcpy(block.data(), result.data(), result_bytes);
            benchmark::DoNotOptimize(block.data());
#else
            state.SkipWithError("fresh memory is measured on Linux only");
            break;
#endif
        }
        benchmark::ClobberMemory();
    }
    SetCounters(state, result_bytes, input.text.size());
}

std::string Name(const char* what, Mix mix, std::size_t bytes) {
    return std::string(what) + "/" + MixName(mix) + "/" + std::to_string(bytes / KiB) + "KiB";
}

}  // namespace

int main(int argc, char** argv) {
    const auto add = [](const std::string& name, auto function, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), function, args...)->Unit(benchmark::kMicrosecond);
    };
    for (const Mix mix : kMixes) {
        for (const std::size_t bytes : kFastSizes) {
            add(Name("Encode", mix, bytes), BM_Encode<conversion::EncodeReferences>, mix, bytes);
            add(Name("Decode", mix, bytes), BM_Decode<conversion::DecodeReferences>, mix, bytes);
        }
        for (const std::size_t bytes : kReferenceSizes) {
            add(Name("ReferenceEncode", mix, bytes), BM_Encode<reference::EncodeReferences>, mix, bytes);
            add(Name("ReferenceDecode", mix, bytes), BM_Decode<reference::DecodeReferences>, mix, bytes);
        }
    }
    // Each decoding path on each kind of text alone (mixed text has its rows below).
    for (const Mix mix : kMixes) {
        if (mix == Mix::Mixed) {
            continue;
        }
        for (const auto path : conversion::detail::AvailableKernels()) {
            add(Name((std::string("DecodeOn/") + conversion::detail::KernelName(path)).c_str(), mix,
                     kLargeSizes[0]),
                BM_DecodeOn, path, mix, kLargeSizes[0]);
        }
    }
    // Where the time goes on large mixed texts: the converter, the plain loops, and the result's memory.
    const Mix mix = Mix::Mixed;
    for (const std::size_t bytes : kLargeSizes) {
        if (bytes != kFastSizes[std::size(kFastSizes) - 1]) {
            add(Name("Encode", mix, bytes), BM_Encode<conversion::EncodeReferences>, mix, bytes);
            add(Name("Decode", mix, bytes), BM_Decode<conversion::DecodeReferences>, mix, bytes);
        }
        add(Name("PlainEncode", mix, bytes), BM_Encode<PlainEncode>, mix, bytes);
        add(Name("PlainDecode", mix, bytes), BM_Decode<PlainDecode>, mix, bytes);
        add(Name("EncodeZeroFilledString", mix, bytes), BM_ZeroFilledString, mix, bytes);
        for (const auto path : conversion::detail::AvailableKernels()) {
            add(Name((std::string("DecodeOn/") + conversion::detail::KernelName(path)).c_str(), mix, bytes),
                BM_DecodeOn, path, mix, bytes);
            add(Name((std::string("DecodeToOn/") + conversion::detail::KernelName(path)).c_str(), mix, bytes),
                BM_DecodeToOn, path, mix, bytes);
        }
        for (const Memory memory : {Memory::Touched, Memory::Fresh, Memory::FreshHuge}) {
            add(Name((std::string("EncodeInto/") + MemoryName(memory)).c_str(), mix, bytes), BM_EncodeInto,
                memory, mix, bytes);
            add(Name((std::string("EncodeResultCopy/") + MemoryName(memory)).c_str(), mix, bytes), BM_Copy,
                memory, true, mix, bytes);
            add(Name((std::string("DecodeResultCopy/") + MemoryName(memory)).c_str(), mix, bytes), BM_Copy,
                memory, false, mix, bytes);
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
