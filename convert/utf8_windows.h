// UTF-8 turned into references a window of 64 bytes at a time, for the encoder's hot path. The
// window's bytes are classified with vector compares and the result is read as bit masks, so that a
// text whose script changes word by word costs no more branches than plain ASCII. One instruction
// set per source file, each compiled for its own target, chosen once at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace convert::detail {

// Every reference of the default format, a fixed-size row per code unit (see StreamEncoder).
inline constexpr std::size_t kReferenceRowLength = 8;
using ReferenceRow = char[kReferenceRowLength];

// Encodes the longest start of `bytes` that whole windows of valid UTF-8 cover, and returns the end
// of what it wrote; `used` says how many bytes that took. A four-byte sequence is taken with `pairs`,
// as the references of its surrogate pair, and is left otherwise. It stops before anything else (a
// malformed byte, a four-byte sequence without `pairs`) and before the last window's worth of the
// input, all of which the caller reads one sequence at a time: so a single reader finds every error
// and gives its offset. Writes at most kReferenceRowLength bytes per byte used.
using EncodeWindowsFunction = char* (*)(const unsigned char* bytes, std::size_t size, std::size_t& used,
                                        char* out, const ReferenceRow* rows, const std::uint8_t* lengths,
                                        bool pairs);

// The widest kind this processor runs.
EncodeWindowsFunction ChooseEncodeWindows() noexcept;

char* EncodeWindowsPortable(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                            const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs);
#if defined(__x86_64__)
char* EncodeWindowsSse2(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                        const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs);
char* EncodeWindowsAvx2(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                        const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs);
char* EncodeWindowsAvx512(const unsigned char* bytes, std::size_t size, std::size_t& used, char* out,
                          const ReferenceRow* rows, const std::uint8_t* lengths, bool pairs);
// Whether this processor runs the AVX2 kernel, and the AVX-512 one.
bool RunsAvx2() noexcept;
bool RunsAvx512() noexcept;
#endif

}  // namespace convert::detail
