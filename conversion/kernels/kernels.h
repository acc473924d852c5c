// The kernels, one source file per instruction set and job, each compiled for that set. Only the
// registry (kernel_registry.cpp) hands them out, and only on a processor that has the set.
//
// The kernels' interface is plain pointers, sizes and a plain struct on purpose: they are compiled with
// wider instructions than the rest, and so must share no inline code with it (see generic/decode_loop.h).
#pragma once

#include <cstddef>
#include <cstdint>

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

// Every reference of the default format as bytes, a fixed-size row per code unit, and its length.
inline constexpr std::size_t kReferenceRowLength = 8;
using ReferenceRow = char[kReferenceRowLength];

// UTF-8 read a window of 64 bytes at a time and written as references: encodes the longest start of
// `bytes` that whole windows of valid UTF-8 cover, and returns the end of what it wrote; `used` says how
// many bytes that took. A four-byte sequence is taken with `pairs`, as the references of its surrogate
// pair, and is left otherwise. It stops before anything else (a malformed byte, a four-byte sequence
// without `pairs`) and before the last window's worth of the input, all of which the caller reads one
// sequence at a time: so a single reader finds every error and gives its offset. Writes at most
// kReferenceRowLength bytes per byte used.
using ReadUtf8Kernel = char* (*)(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                                 const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) noexcept;

// UTF-16 written as UTF-8: the longest start of `units` (`count` of them) that holds no lone surrogate
// and does not end in a high surrogate (its pair may come with the next piece), each pair as its one
// four-byte sequence. Returns the end of what it wrote; `used` says how many units that took. Writes at
// most 3 bytes per unit used, and may store up to kUtf8WriteSlack bytes beyond them.
using WriteUtf8Kernel = char* (*)(const char16_t* units, std::size_t count, std::size_t& used,
                                  char* out) noexcept;
inline constexpr std::size_t kUtf8WriteSlack = 16;

// Where the first unit from `from` on stands that a text document turns into a paragraph break (CR,
// LF, U+2029, U+FDD0, U+FDD1); `size` if there is none.
using NextBreakKernel = std::size_t (*)(const char16_t* text, std::size_t size, std::size_t from) noexcept;

// How many bytes at the start of `bytes` are below 80.
using AsciiPrefixKernel = std::size_t (*)(const unsigned char* bytes, std::size_t size) noexcept;

// The number of units EncodeReferences writes for the `size` units of `text`.
using EncodedLengthKernel = std::size_t (*)(const char16_t* text, std::size_t size) noexcept;

char16_t* DecodeScalar(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept;
char* ReadUtf8Scalar(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                     const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) noexcept;
char* WriteUtf8Scalar(const char16_t* units, std::size_t count, std::size_t& used, char* out) noexcept;
std::size_t NextBreakScalar(const char16_t* text, std::size_t size, std::size_t from) noexcept;
std::size_t AsciiPrefixScalar(const unsigned char* bytes, std::size_t size) noexcept;
std::size_t EncodedLengthScalar(const char16_t* text, std::size_t size) noexcept;

#if ORLAVANE_KERNEL_SSE2
char16_t* DecodeSse2(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept;
char* ReadUtf8Sse2(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                   const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) noexcept;
char* WriteUtf8Sse2(const char16_t* units, std::size_t count, std::size_t& used, char* out) noexcept;
std::size_t NextBreakSse2(const char16_t* text, std::size_t size, std::size_t from) noexcept;
std::size_t AsciiPrefixSse2(const unsigned char* bytes, std::size_t size) noexcept;
std::size_t EncodedLengthSse2(const char16_t* text, std::size_t size) noexcept;
#endif
#if ORLAVANE_KERNEL_AVX2
char16_t* DecodeAvx2(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept;
char* ReadUtf8Avx2(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                   const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) noexcept;
char* WriteUtf8Avx2(const char16_t* units, std::size_t count, std::size_t& used, char* out) noexcept;
std::size_t NextBreakAvx2(const char16_t* text, std::size_t size, std::size_t from) noexcept;
std::size_t AsciiPrefixAvx2(const unsigned char* bytes, std::size_t size) noexcept;
std::size_t EncodedLengthAvx2(const char16_t* text, std::size_t size) noexcept;
#endif
#if ORLAVANE_KERNEL_AVX512
char16_t* DecodeAvx512(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept;
char* ReadUtf8Avx512(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                     const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) noexcept;
char* WriteUtf8Avx512(const char16_t* units, std::size_t count, std::size_t& used, char* out) noexcept;
std::size_t NextBreakAvx512(const char16_t* text, std::size_t size, std::size_t from) noexcept;
std::size_t AsciiPrefixAvx512(const unsigned char* bytes, std::size_t size) noexcept;
std::size_t EncodedLengthAvx512(const char16_t* text, std::size_t size) noexcept;
#endif
#if ORLAVANE_KERNEL_NEON
char16_t* DecodeNeon(const char16_t* text, std::size_t size, char16_t* out, KernelEnd& end) noexcept;
char* ReadUtf8Neon(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                   const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs) noexcept;
char* WriteUtf8Neon(const char16_t* units, std::size_t count, std::size_t& used, char* out) noexcept;
std::size_t NextBreakNeon(const char16_t* text, std::size_t size, std::size_t from) noexcept;
std::size_t AsciiPrefixNeon(const unsigned char* bytes, std::size_t size) noexcept;
std::size_t EncodedLengthNeon(const char16_t* text, std::size_t size) noexcept;
#endif

}  // namespace conversion::detail
