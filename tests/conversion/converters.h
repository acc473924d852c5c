// The converters every table runs against: the fast one the program uses, the same on each of its
// decoding paths this machine has, and the literal one it is checked against. A table that passes for
// all of them pins the fast code and the checker to the same behaviour, so the random comparisons can
// trust the checker.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/kernel_registry.h"
#include "conversion/references.h"
#include "platform/exceptions.h"
#include "tests/reference/reference_converter.h"

namespace orlavane_test {

using reference::DecodeReport;

// What a decoding that reports rather than throws gives, as the literal converter tells it. The body
// has to be a view of the input at its reference, just past the "&#"; one that is not comes out as a
// body of its own, so that it fails every comparison.
inline DecodeReport ToReport(std::u16string_view input, const conversion::DecodeStatus& status,
                             const char16_t* begin, const char16_t* end) {
    DecodeReport report{status.stop, status.position, std::u16string(status.body),
                        std::u16string(begin, end)};
    if (status.stop == conversion::DecodeStop::NotAnInteger &&
        status.body.data() != input.data() + status.position + conversion::RefOpen.size()) {
        report.body = u"(a view outside its reference)";
    }
    return report;
}

// DecodeReferencesTo, or one path's, into a buffer of exactly DecodedCapacity units, so that the
// sanitizers see a write past it. The buffer is filled with a mark first: the units after the end the
// decoding returns must still hold it (a kernel that stores whole vectors must not leave its spare
// lanes there), and a report whose decoding wrote there fails every comparison.
template <typename Decode>
DecodeReport ReportInto(std::u16string_view input, Decode decode) {
    constexpr char16_t kUntouched = u'\uFDEF';
    std::vector<char16_t> out(conversion::DecodedCapacity(input.size()), kUntouched);
    conversion::DecodeStatus status;
    const char16_t* const end = decode(input, out.data(), status);
    DecodeReport report = ToReport(input, status, out.data(), end);
    for (const char16_t* after = end; after != out.data() + out.size(); ++after) {
        if (*after != kUntouched) {
            report.units += u"(written past the end)";
            break;
        }
    }
    return report;
}

inline DecodeReport ReportFast(std::u16string_view input) {
    return ReportInto(input, conversion::DecodeReferencesTo);
}

template <conversion::detail::Kernel Path>
DecodeReport ReportOn(std::u16string_view input) {
    const conversion::detail::KernelCap cap(Path);
    return ReportFast(input);
}

struct Converter {
    const char* name;
    std::u16string (*encode)(std::u16string_view);
    conversion::DecodeOutcome (*decode)(std::u16string_view);
    DecodeReport (*report)(std::u16string_view);
    std::u16string (*extract_between)(std::u16string&, std::u16string_view, std::u16string_view);
    std::int32_t (*parse_int32)(std::u16string_view);
};

// clang-format off
inline const Converter kFast{"Fast", conversion::EncodeReferences, conversion::DecodeReferences, ReportFast,
                             conversion::ExtractBetween, conversion::ParseInt32};
inline const Converter kReference{"Reference", reference::EncodeReferences, reference::DecodeReferences,
                                  reference::DecodeReferencesReporting, reference::ExtractBetween,
                                  reference::ParseInt32};
// clang-format on

template <conversion::detail::Kernel Path>
conversion::DecodeOutcome DecodeOn(std::u16string_view input) {
    const conversion::detail::KernelCap cap(Path);
    return conversion::DecodeReferences(input);
}

template <conversion::detail::Kernel Path>
Converter OnPath() {
    Converter c = kFast;
    c.name = conversion::detail::KernelName(Path);
    c.decode = DecodeOn<Path>;
    c.report = ReportOn<Path>;
    return c;
}

// The fast converter with its decoding held to one kernel (CapKernel), for each one this machine runs.
inline const std::vector<Converter>& FastPathConverters() {
    using conversion::detail::Kernel;
    static const std::vector<Converter> converters = [] {
        std::vector<Converter> result;
        for (const Kernel kernel : conversion::detail::AvailableKernels()) {
            switch (kernel) {
                case Kernel::Scalar:
                    result.push_back(OnPath<Kernel::Scalar>());
                    break;
                case Kernel::Sse2:
                    result.push_back(OnPath<Kernel::Sse2>());
                    break;
                case Kernel::Avx2:
                    result.push_back(OnPath<Kernel::Avx2>());
                    break;
                case Kernel::Avx512:
                    result.push_back(OnPath<Kernel::Avx512>());
                    break;
                case Kernel::Neon:
                    result.push_back(OnPath<Kernel::Neon>());
                    break;
            }
        }
        return result;
    }();
    return converters;
}

// What the tables run against: the fast converter as the program calls it, on each path, and the
// literal one.
inline std::vector<Converter> TableConverters() {
    // One at a time: g++ 12 at -O2 for aarch64 and s390x takes a range insert here for an
    // out-of-bounds copy (-Warray-bounds) where a path list has one entry.
    std::vector<Converter> all = {kFast};
    for (const Converter& path : FastPathConverters())
        all.push_back(path);
    all.push_back(kReference);
    return all;
}

inline void PrintTo(const Converter& converter, std::ostream* os) {
    *os << converter.name;
}

// All three ways a decoding can end, as one comparable value.
struct Decoded {
    enum class Kind { Result, Abandoned, Error };
    Kind kind = Kind::Result;
    std::u16string text;  // the result, or the message of the conversion error

    friend bool operator==(const Decoded&, const Decoded&) = default;
};

inline Decoded Result(std::u16string_view text) {
    return {Decoded::Kind::Result, std::u16string(text)};
}
inline Decoded Abandoned() {
    return {Decoded::Kind::Abandoned, {}};
}
inline std::u16string NotAnIntegerMessage(std::u16string_view body) {
    return u"''" + std::u16string(body) + u"'' is not a valid integer value";
}
// The conversion error for a reference whose body is `body`.
inline Decoded ErrorFor(std::u16string_view body) {
    return {Decoded::Kind::Error, NotAnIntegerMessage(body)};
}

// Only EConvertError is an expected way out; anything else escapes and fails the test.
inline Decoded Decode(const Converter& converter, std::u16string_view input) {
    try {
        conversion::DecodeOutcome outcome = converter.decode(input);
        if (!outcome) {
            return Abandoned();
        }
        return {Decoded::Kind::Result, std::move(*outcome)};
    } catch (const platform::EConvertError& e) {
        return {Decoded::Kind::Error, e.Message()};
    }
}

// Plain references of every length, long enough to fill a few of the widest decoding blocks, and the
// text they decode to. Put in front of an input, the run leaves the input's outcome as it was (a result
// gains the run's units in front), but the input is then reached where a block path hands over to the
// general loop rather than at the start, which is where a block path's mistakes show.
struct PlainRun {
    std::u16string text;
    std::u16string encoding;
};

inline const PlainRun& LongPlainRun() {
    static const PlainRun run = [] {
        PlainRun r;
        for (int i = 0; i < 6; ++i) {
            r.text += u"\t\u00e9\u4e00\uffffA c\u2710";
        }
        r.encoding = conversion::EncodeReferences(r.text);
        return r;
    }();
    return run;
}

inline Decoded AfterLongPlainRun(const Decoded& decoded) {
    if (decoded.kind != Decoded::Kind::Result) {
        return decoded;
    }
    return {Decoded::Kind::Result, LongPlainRun().text + decoded.text};
}

inline const char* StopName(conversion::DecodeStop stop) {
    switch (stop) {
        case conversion::DecodeStop::Complete:
            return "Complete";
        case conversion::DecodeStop::CloserFirst:
            return "CloserFirst";
        case conversion::DecodeStop::EmptyReference:
            return "EmptyReference";
        case conversion::DecodeStop::NotAnInteger:
            return "NotAnInteger";
    }
    return "?";
}

// The same for a report: everything it tells lies the run's length further on, after the run's units.
inline DecodeReport AfterLongPlainRun(DecodeReport report) {
    report.position += LongPlainRun().encoding.size();
    report.units = LongPlainRun().text + report.units;
    return report;
}

// Every unit as four hex digits: what a failing random input is reported as, so it can be pasted back.
inline std::string Hex(std::u16string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char16_t unit : text) {
        if (!out.empty()) {
            out += ' ';
        }
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += kDigits[(unit >> shift) & 0xF];
        }
    }
    return out;
}

inline void PrintTo(const Decoded& decoded, std::ostream* os) {
    switch (decoded.kind) {
        case Decoded::Kind::Result:
            *os << "Result(" << platform::ToUtf8(decoded.text) << ") [" << Hex(decoded.text) << "]";
            break;
        case Decoded::Kind::Abandoned:
            *os << "Abandoned";
            break;
        case Decoded::Kind::Error:
            *os << "EConvertError(" << platform::ToUtf8(decoded.text) << ")";
            break;
    }
}

}  // namespace orlavane_test

namespace reference {
inline void PrintTo(const DecodeReport& report, std::ostream* os) {
    *os << orlavane_test::StopName(report.stop) << " at " << report.position << ", body ["
        << orlavane_test::Hex(report.body) << "], units [" << orlavane_test::Hex(report.units) << "]";
}
}  // namespace reference
