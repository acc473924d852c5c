// Every reference the encoder can write, made once, in the forms its users copy: UTF-16 units for the
// converter and the window, bytes for the encoder on files, and each one's length. One table, so the
// three can never drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "conversion/kernels/kernels.h"

namespace conversion::detail {

// "&#65535;" is the longest reference the encoder writes.
inline constexpr std::size_t kMaxReferenceLength = kReferenceRowLength;

struct ReferenceTable {
    // Each row holds the reference and then zeros to its full width, so that a reference can be copied
    // as a whole row and the next one written over its tail.
    std::array<std::array<char16_t, kMaxReferenceLength>, 65536> units;
    ReferenceRow bytes[65536];
    std::array<std::uint8_t, 65536> lengths;
};

// Made on the first call (about 1.6 MB), never freed.
const ReferenceTable& References();

// The lengths alone, ReferenceLength for every unit, as a plain array of 65,536.
inline const std::uint8_t* ReferenceLengths() {
    return References().lengths.data();
}

}  // namespace conversion::detail
