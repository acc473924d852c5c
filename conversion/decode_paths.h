// The decoder's block paths, one by one, for the tests and the fuzzer only: DecodeReferences runs the
// widest one the processor has, and every path must give exactly the same outcome, so each is checked
// on its own on the machines that have it.
#pragma once

#include <string_view>
#include <vector>

#include "conversion/references.h"

namespace conversion::detail {

enum class DecodePath {
    Scalar,  // one reference at a time
    Sse2,    // 32 code units a block
    Avx2,    // 64 code units a block
};

const char* DecodePathName(DecodePath path) noexcept;

// The paths this build and this processor can run, narrowest first; the last is the one
// DecodeReferences takes.
std::vector<DecodePath> AvailableDecodePaths();

// DecodeReferences on the given path, which must be one of AvailableDecodePaths().
DecodeOutcome DecodeReferencesOn(DecodePath path,
                                 std::u16string_view input);  // throws platform::EConvertError

}  // namespace conversion::detail
