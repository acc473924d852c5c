// Text to decimal character references and back.
//
// All text here is UTF-16 and is counted in code units. A reference is "&#", a decimal number and ";";
// the encoder writes one per code unit, so a character outside the Basic Multilingual Plane becomes two
// (one per surrogate). The decoder reads only references and drops every other piece of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace conversion {

inline constexpr std::u16string_view RefOpen = u"&#";
inline constexpr std::u16string_view RefClose = u";";
inline constexpr std::u16string_view EmptyText = u"";
using DecodeOutcome = std::optional<std::u16string>;  // std::nullopt: Abandoned

// "&#" + the unit's value 0..65535 + ";" for every code unit of the input, with nothing between them.
std::u16string EncodeReferences(std::u16string_view input);

// The number of code units of the reference EncodeReferences writes for `unit`: 4 to 8, for instance 5
// for u'A' ("&#65;") and 8 for u'\uffff' ("&#65535;").
std::size_t ReferenceLength(char16_t unit) noexcept;

// ReferenceLength of every code unit, a table of 65,536 made on the first call: for weighing many units.
const std::uint8_t* ReferenceLengthTable();

// The number of code units EncodeReferences(input) has: the sum of ReferenceLength over the input, or
// SIZE_MAX where that sum does not fit a size_t (with a 32-bit one, past 2^29 units). EncodeReferences
// then throws std::bad_alloc.
std::size_t EncodedLength(std::u16string_view input) noexcept;

// Writes the encoding of `input` to `out`, exactly EncodedLength(input) code units and nothing after
// them, and returns the end of what it wrote. A text can so be encoded in pieces of any length, cut
// anywhere, into memory the caller owns: the pieces' encodings laid end to end are the whole encoding.
char16_t* EncodeReferencesTo(std::u16string_view input, char16_t* out) noexcept;

// One code unit (the number modulo 65536) for each reference, in order; text outside references is
// dropped and an unfinished last reference is ignored. Abandoned (std::nullopt) when a ";" stands before
// the next "&#" or a reference is empty ("&#;"): the caller then keeps what it showed before.
DecodeOutcome DecodeReferences(std::u16string_view input);  // throws platform::EConvertError

// How a decoding that reports rather than throws came to its end.
enum class DecodeStop {
    Complete,        // every reference was read: the text decoded is the Result
    CloserFirst,     // Abandoned: a ";" stands before the next "&#"
    EmptyReference,  // Abandoned: a reference with nothing between "&#" and ";"
    NotAnInteger,    // the conversion error: a reference's body is not a valid integer
};

struct DecodeStatus {
    DecodeStop stop = DecodeStop::Complete;
    // Complete: how many units of the input the references used up, to just past the last ";" that
    // ended one; what follows holds no whole reference. Otherwise, where the decoding stopped: the ";"
    // that stands first (CloserFirst), or the "&#" of the empty or bad reference.
    std::size_t position = 0;
    std::u16string_view body;  // NotAnInteger: the body as it stands in the input
};

// The most code units the decoding of `inputUnits` units can give: every one uses up "&#", a digit and ";".
constexpr std::size_t DecodedCapacity(std::size_t inputUnits) noexcept {
    return inputUnits / (RefOpen.size() + 1 + RefClose.size());
}

// DecodeReferences without exceptions: writes the decoded units to `out`, which has room for
// DecodedCapacity(input.size()), and returns the end of what it wrote. When the decoding stops short of
// Complete, what was written is what the references before the stop gave.
char16_t* DecodeReferencesTo(std::u16string_view input, char16_t* out, DecodeStatus& status) noexcept;

// The same into `out`, which it sizes itself (and so may throw std::bad_alloc).
DecodeStatus TryDecodeReferences(std::u16string_view input, std::u16string& out);

// The text of the conversion error for a body that is not a valid integer, as DecodeReferences and
// ParseInt32 throw it: "''6x'' is not a valid integer value".
std::u16string NotAnIntegerMessage(std::u16string_view body);

// Cuts the text between the first `opener` and the next `closer` out of `source`, consuming `source` up
// to and including the closer. An empty opener means the start of `source`, an empty closer its end.
// Returns EmptyText when either is missing; when only the closer is missing, `source` has still lost
// everything up to and including the opener.
std::u16string ExtractBetween(std::u16string& source, std::u16string_view opener, std::u16string_view closer);

// Holds every conversion from now on to the widest kernel at or below the one named that this processor
// runs: "scalar", "sse2", "avx2", "avx512" (and "neon", which ranks with "sse2"). Results never differ
// between kernels, only speed does: tests and benchmarks run each path with it, and users who must
// avoid a path can. False, and nothing changed, for any other name.
bool CapKernel(std::string_view name);

// The integer syntax reference numbers are read with: leading spaces (U+0020 only), one optional sign,
// then decimal digits (-2147483648..2147483647) or a hex number after "$", "x", "X", "0x" or "0X" (at most
// eight significant digits, read as 32 bits and negated with wrap-around), and nothing after the digits.
std::int32_t ParseInt32(std::u16string_view text);  // throws platform::EConvertError

}  // namespace conversion
