// A slow converter written step by step from the rules of the format, for checking the fast one.
//
// Every step stays in the shape the rules are stated in: 1-based positions with 0 for "not found",
// a working copy whose consumed front is erased after each reference, and the body of a reference cut
// out with ExtractBetween. Nothing here is shared with conversion/ except the strings and the result
// type, so that a fault in the fast code cannot hide in both. Decoding is quadratic in the length of
// the input; keep inputs small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/references.h"

namespace reference {

std::u16string EncodeReferences(std::u16string_view input);

// Same outcomes as conversion::DecodeReferences, and the same platform::EConvertError.
conversion::DecodeOutcome DecodeReferences(std::u16string_view input);

// How DecodeReferences ended, told as conversion::DecodeStatus tells it, with the units decoded up to
// the stop. `position` counts the units of the input from 0.
struct DecodeReport {
    conversion::DecodeStop stop = conversion::DecodeStop::Complete;
    std::size_t position = 0;
    std::u16string body;
    std::u16string units;
    friend bool operator==(const DecodeReport&, const DecodeReport&) = default;
};

// DecodeReferences's steps again, keeping count of how much of the input the working copy has lost.
DecodeReport DecodeReferencesReporting(std::u16string_view input);

std::u16string ExtractBetween(std::u16string& source, std::u16string_view opener, std::u16string_view closer);

// Its own integer reader, so that the one in conversion/ is checked and not merely reused.
std::int32_t ParseInt32(std::u16string_view text);

}  // namespace reference
