// The converter's public face. The work is done elsewhere: the encoder in internal/encoder.cpp, the
// decoding in one kernel per instruction set under kernels/ (the algorithm itself in
// generic/decode_loop.h), chosen here once, on the first call, for the processor the program runs on.
#include "conversion/references.h"

#include "conversion/decode_paths.h"
#include "conversion/internal/encoder.h"
#include "conversion/internal/parse_int32.h"
#include "conversion/internal/result_memory.h"
#include "conversion/kernels/kernels.h"
#include "platform/exceptions.h"

namespace conversion {
namespace {

// These three are defined in the second unnamed namespace at the end of the file; within one
// translation unit both blocks are the same namespace, so the functions in between can already
// call them. Each decoding entry point first gets a kernel, from BestKernel or KernelFor, and then
// goes through DecodeWith, which reports how it ended, or DecodeOrThrow, which turns that report
// into a result or an exception.
detail::DecodeKernel KernelFor(detail::DecodePath path) noexcept;
char16_t* DecodeWith(detail::DecodeKernel kernel, std::u16string_view input, char16_t* out,
                     DecodeStatus& status) noexcept;
DecodeOutcome DecodeOrThrow(detail::DecodeKernel kernel, std::u16string_view input);

// The order is relied upon: BestKernel keeps the last entry that runs, and AvailableDecodePaths
// returns its list in this order. A new path has to be placed by width.
constexpr detail::DecodePath kPathsNarrowestFirst[] = {detail::DecodePath::Scalar, detail::DecodePath::Sse2,
                                                       detail::DecodePath::Avx2, detail::DecodePath::Avx512,
                                                       detail::DecodePath::Neon};

// Whether this build has the path's kernel and this processor its instruction set.
bool Runs(detail::DecodePath path) noexcept {
    switch (path) {
        case detail::DecodePath::Scalar:
            return true;
        case detail::DecodePath::Sse2:
#if ORLAVANE_KERNEL_SSE2
            return true;
#else
            return false;
#endif
        case detail::DecodePath::Avx2:
#if ORLAVANE_KERNEL_AVX2
            return __builtin_cpu_supports("avx2") != 0;
#else
            return false;
#endif
        case detail::DecodePath::Avx512:
#if ORLAVANE_KERNEL_AVX512
            // Every set its source is compiled for; the operating system's saving of the wide
            // registers is part of what these report.
            return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
                   __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512vbmi") != 0 &&
                   __builtin_cpu_supports("avx512vbmi2") != 0 && __builtin_cpu_supports("popcnt") != 0 &&
                   __builtin_cpu_supports("bmi") != 0;
#else
            return false;
#endif
        case detail::DecodePath::Neon:
            // Part of every arm64 processor, and built only for arm64.
#if ORLAVANE_KERNEL_NEON
            return true;
#else
            return false;
#endif
    }
    // Reached only by a value that is none of the enumerators, which counts as a path that cannot
    // run.
    return false;
}

// The widest kernel this processor has, found once, without allocating: the decoding functions that
// take it must not throw.
detail::DecodeKernel BestKernel() noexcept {
    // A local static is initialised once even when several threads make the first call together;
    // later calls just return the stored pointer.
    static const detail::DecodeKernel kernel = [] {
        detail::DecodePath widest = detail::DecodePath::Scalar;
        // No early exit, since a later match must replace an earlier one: where Scalar, Sse2 and
        // Avx2 run but Avx512 does not, `widest` ends as Avx2.
        for (const detail::DecodePath path : kPathsNarrowestFirst) {
            if (Runs(path))
                widest = path;
        }
        return KernelFor(widest);
    }();
    return kernel;
}

// Being noreturn, it can end a branch in ParseInt32 and DecodeOrThrow without a return or break
// after it.
[[noreturn]] void ThrowNotAnInteger(std::u16string_view text) {
    throw platform::EConvertError(NotAnIntegerMessage(text));
}

}  // namespace

std::u16string EncodeReferences(std::u16string_view input) {
    const std::size_t total = EncodedLength(input);
    std::u16string result;
    // The input is read twice, once to measure and once to write, so the fill already knows its
    // length and can ignore the end pointer EncodeWithTable returns.
    detail::Overwrite(result, total, [&](char16_t* data) {
        detail::EncodeWithTable(input, data);
        return total;
    });
    return result;
}

// Starts from the one-digit length, 2 + 1 + 1 = 4, and adds one for each power of ten reached:
// 1234 passes 10, 100 and 1000, which gives 7.
std::size_t ReferenceLength(char16_t unit) noexcept {
    return RefOpen.size() + 1 + RefClose.size() + (unit >= 10 ? 1 : 0) + (unit >= 100 ? 1 : 0) +
           (unit >= 1000 ? 1 : 0) + (unit >= 10000 ? 1 : 0);
}

std::size_t EncodedLength(std::u16string_view input) noexcept {
    return detail::EncodedLengthOf(input);
}

char16_t* EncodeReferencesTo(std::u16string_view input, char16_t* out) noexcept {
    return detail::EncodeWithTable(input, out);
}

DecodeOutcome DecodeReferences(std::u16string_view input) {
    return DecodeOrThrow(BestKernel(), input);
}

char16_t* DecodeReferencesTo(std::u16string_view input, char16_t* out, DecodeStatus& status) noexcept {
    return DecodeWith(BestKernel(), input, out, status);
}

DecodeStatus TryDecodeReferences(std::u16string_view input, std::u16string& out) {
    const detail::DecodeKernel kernel = BestKernel();
    DecodeStatus status;
    // Room is asked for the worst case and the fill reports what was really written: "&#65;&#66;"
    // has 10 units, so the capacity is 10 / 4 = 2, and both are used. After an early stop the
    // count covers just the references before it.
    detail::Overwrite(out, DecodedCapacity(input.size()), [&](char16_t* data) {
        return static_cast<std::size_t>(DecodeWith(kernel, input, data, status) - data);
    });
    return status;
}

std::u16string NotAnIntegerMessage(std::u16string_view body) {
    std::u16string message;
    // The fixed text takes 33 units, 2 before the body and 31 after it, so none of the appends has
    // to grow the string.
    message.reserve(body.size() + 34);
    message.append(u"''").append(body).append(u"'' is not a valid integer value");
    return message;
}

// With "[" and "]", a source of "a[b]c" gives "b" and is left as "c", so repeated calls walk
// through successive pairs.
std::u16string ExtractBetween(std::u16string& source, std::u16string_view opener,
                              std::u16string_view closer) {
    if (source.empty())
        return std::u16string(EmptyText);
    std::size_t start = 0;
    if (!opener.empty()) {
        start = source.find(opener);
        if (start == std::u16string::npos)
            return std::u16string(EmptyText);
    }
    // The opener goes before the closer is looked for, so a closer equal to the opener matches its
    // next occurrence, not the opener itself. `closer` must not view `source`, whose characters
    // shift here.
    source.erase(0, start + opener.size());
    std::size_t end = source.size();
    // An empty closer skips the search because find would match it at 0 and yield nothing; `end`
    // stays at the size, so the whole rest is taken.
    if (!closer.empty()) {
        end = source.find(closer);
        if (end == std::u16string::npos)
            return std::u16string(EmptyText);
    }
    std::u16string between = source.substr(0, end);
    source.erase(0, end + closer.size());
    return between;
}

std::int32_t ParseInt32(std::u16string_view text) {
    std::int32_t value = 0;
    if (!detail::TryParseInt32(text.data(), text.size(), value))
        ThrowNotAnInteger(text);
    return value;
}

namespace detail {

const char* DecodePathName(DecodePath path) noexcept {
    switch (path) {
        case DecodePath::Scalar:
            return "Scalar";
        case DecodePath::Sse2:
            return "Sse2";
        case DecodePath::Avx2:
            return "Avx2";
        case DecodePath::Avx512:
            return "Avx512";
        case DecodePath::Neon:
            return "Neon";
    }
    return "?";
}

// Never empty, as Runs accepts Scalar unconditionally.
std::vector<DecodePath> AvailableDecodePaths() {
    std::vector<DecodePath> paths;
    for (const DecodePath path : kPathsNarrowestFirst) {
        if (Runs(path))
            paths.push_back(path);
    }
    return paths;
}

// The path is not checked against the processor here, so callers should pass one that
// AvailableDecodePaths lists.
DecodeOutcome DecodeReferencesOn(DecodePath path, std::u16string_view input) {
    return DecodeOrThrow(KernelFor(path), input);
}

char16_t* DecodeReferencesToOn(DecodePath path, std::u16string_view input, char16_t* out,
                               DecodeStatus& status) noexcept {
    return DecodeWith(KernelFor(path), input, out, status);
}

}  // namespace detail

namespace {

detail::DecodeKernel KernelFor(detail::DecodePath path) noexcept {
    switch (path) {
#if ORLAVANE_KERNEL_AVX512
        case detail::DecodePath::Avx512:
            return detail::DecodeAvx512;
#endif
#if ORLAVANE_KERNEL_AVX2
        case detail::DecodePath::Avx2:
            return detail::DecodeAvx2;
#endif
#if ORLAVANE_KERNEL_SSE2
        case detail::DecodePath::Sse2:
            return detail::DecodeSse2;
#endif
#if ORLAVANE_KERNEL_NEON
        case detail::DecodePath::Neon:
            return detail::DecodeNeon;
#endif
        // Takes Scalar and also every path whose kernel is not in this build, so asking for such a
        // path silently decodes with the scalar kernel.
        default:
            return detail::DecodeScalar;
    }
}

char16_t* DecodeWith(detail::DecodeKernel kernel, std::u16string_view input, char16_t* out,
                     DecodeStatus& status) noexcept {
    detail::KernelEnd end;
    char16_t* const written = kernel(input.data(), input.size(), out, end);
    status.stop = end.stop;
    status.position = end.position;
    // The kernel gives the body as an offset and a size; the view made from them points into
    // `input` and is valid only as long as that text is.
    status.body = end.stop == DecodeStop::NotAnInteger
                      ? std::u16string_view(input.data() + end.body_begin, end.body_size)
                      : std::u16string_view{};
    return written;
}

DecodeOutcome DecodeOrThrow(detail::DecodeKernel kernel, std::u16string_view input) {
    // The decoding runs inside the string's fill, which must not throw, so a bad number is only noted
    // there and thrown once the string is whole again.
    DecodeStatus status;
    std::u16string result;
    detail::Overwrite(result, DecodedCapacity(input.size()), [&](char16_t* data) {
        return static_cast<std::size_t>(DecodeWith(kernel, input, data, status) - data);
    });
    // On any stop but Complete, the units already decoded are discarded with `result`.
    switch (status.stop) {
        case DecodeStop::Complete:
            break;
        case DecodeStop::CloserFirst:
        case DecodeStop::EmptyReference:
            return std::nullopt;
        case DecodeStop::NotAnInteger:
            ThrowNotAnInteger(status.body);
    }
    return result;
}

}  // namespace

}  // namespace conversion
