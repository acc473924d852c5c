// One reference at a time: the kernel every processor runs, and the one the others are checked against.
#include "conversion/generic/decode_loop.h"

namespace conversion::detail {

char16_t* DecodeScalar(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept {
    return DecodeLoop(text, size, out, end, NoBlocks{});
}

}  // namespace conversion::detail
