// The decoder's kernels, one by one, for the tests, the fuzzer and the benchmark only: the decoding
// functions of references.h run the widest one the processor has, and every kernel must give exactly
// the same outcome, so each is checked on its own on the machines that have it.
#pragma once

#include <string_view>
#include <vector>

#include "conversion/references.h"

namespace conversion::detail {

enum class DecodePath {
    Scalar,  // one reference at a time
    Sse2,    // 32 code units a block
    Avx2,    // 64 code units a window, all its references at once
    Avx512,  // 56 new code units a window, all its references at once (AVX-512 F, BW, VL, VBMI, VBMI2)
    Neon,    // 16 code units a window, all its references at once (arm64 only)
};

const char* DecodePathName(DecodePath path) noexcept;

// The paths this build and this processor can run, narrowest first; the last is the one the
// decoding functions of references.h take.
std::vector<DecodePath> AvailableDecodePaths();

// DecodeReferences on the given path, which must be one of AvailableDecodePaths().
DecodeOutcome DecodeReferencesOn(DecodePath path,
                                 std::u16string_view input);  // throws platform::EConvertError

// DecodeReferencesTo on the given path, which must be one of AvailableDecodePaths().
char16_t* DecodeReferencesToOn(DecodePath path, std::u16string_view input, char16_t* out,
                               DecodeStatus& status) noexcept;

}  // namespace conversion::detail
