// The converter's public face. The work is done elsewhere: the encoder in internal/encoder.cpp, the
// decoding in one kernel per instruction set under kernels/ (the algorithm itself in
// generic/decode_loop.h), as the registry (kernel_registry.cpp) chooses it for the processor.
#include "conversion/references.h"

#include "conversion/internal/encoder.h"
#include "conversion/internal/parse_int32.h"
#include "conversion/internal/reference_table.h"
#include "conversion/internal/result_memory.h"
#include "conversion/kernel_registry.h"
#include "platform/exceptions.h"

namespace conversion {
namespace {

char16_t* DecodeWith(detail::DecodeKernel kernel, std::u16string_view input, char16_t* out,
                     DecodeStatus& status) noexcept;
DecodeOutcome DecodeOrThrow(detail::DecodeKernel kernel, std::u16string_view input);

// The decoding kernel every call takes: the registry's choice for this processor, or CapKernel's.
detail::DecodeKernel BestKernel() noexcept {
    return detail::ActiveKernels().decode;
}

[[noreturn]] void ThrowNotAnInteger(std::u16string_view text) {
    throw platform::EConvertError(NotAnIntegerMessage(text));
}

}  // namespace

std::u16string EncodeReferences(std::u16string_view input) {
    const std::size_t total = EncodedLength(input);
    std::u16string result;
    detail::Overwrite(result, total, [&](char16_t* data) {
        detail::EncodeWithTable(input, data);
        return total;
    });
    return result;
}

std::size_t ReferenceLength(char16_t unit) noexcept {
    return RefOpen.size() + 1 + RefClose.size() + (unit >= 10 ? 1 : 0) + (unit >= 100 ? 1 : 0) +
           (unit >= 1000 ? 1 : 0) + (unit >= 10000 ? 1 : 0);
}

const std::uint8_t* ReferenceLengthTable() {
    return detail::ReferenceLengths();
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
    detail::Overwrite(out, DecodedCapacity(input.size()), [&](char16_t* data) {
        return static_cast<std::size_t>(DecodeWith(kernel, input, data, status) - data);
    });
    return status;
}

std::u16string NotAnIntegerMessage(std::u16string_view body) {
    std::u16string message;
    message.reserve(body.size() + 34);
    message.append(u"''").append(body).append(u"'' is not a valid integer value");
    return message;
}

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
    source.erase(0, start + opener.size());
    std::size_t end = source.size();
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

namespace {

char16_t* DecodeWith(detail::DecodeKernel kernel, std::u16string_view input, char16_t* out,
                     DecodeStatus& status) noexcept {
    detail::KernelEnd end;
    char16_t* const written = kernel(input.data(), input.size(), out, end);
    status.stop = end.stop;
    status.position = end.position;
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
