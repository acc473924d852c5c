// The decoding kernels, one per instruction set, each in a source file of its own compiled for that
// set. Only the dispatch in references.cpp calls them, and only on a processor that has the set.
//
// The kernels' interface is plain pointers, sizes and a plain struct on purpose: they are compiled with
// wider instructions than the rest, and so must share no inline code with it (see generic/decode_loop.h).
#pragma once

#include <cstddef>

#include "conversion/references.h"

namespace conversion::detail {

// DecodeStatus without the view, which the caller makes from the body's place.
struct KernelEnd {
    DecodeStop stop;
    std::size_t position;
    std::size_t body_begin;
    std::size_t body_size;
};

// Each writes the units decoded from `text` (`size` units) to `out`, which has room for
// DecodedCapacity(size), and returns the end of what it wrote.
using DecodeKernel = char16_t* (*)(const char16_t* text, std::size_t size, char16_t* out,
                                   KernelEnd& end) noexcept;

char16_t* DecodeScalar(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept;

#if ORLAVANE_KERNEL_SSE2
char16_t* DecodeSse2(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept;
#endif
#if ORLAVANE_KERNEL_AVX2
char16_t* DecodeAvx2(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept;
#endif
#if ORLAVANE_KERNEL_AVX512
char16_t* DecodeAvx512(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept;
#endif
#if ORLAVANE_KERNEL_NEON
char16_t* DecodeNeon(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept;
#endif

}  // namespace conversion::detail
