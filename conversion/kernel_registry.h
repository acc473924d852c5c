// The kernels this build has, which of them the processor runs, and which one every converter call
// takes: one list for the program, the tests, the benchmarks and the fuzzers. The choice is made once,
// on the first call, for the widest set the processor has; CapKernel (references.h) narrows it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "conversion/kernels/kernels.h"
#include "conversion/references.h"

namespace conversion::detail {

// In order of width within an architecture. NEON ranks with SSE2: both are 128-bit sets, so a cap at
// either one takes the other where it is the machine's.
enum class Kernel {
    Scalar,  // plain C++, on every processor
    Sse2,    // x86: 128-bit vectors (every x86-64, most i386)
    Avx2,    // x86: 256-bit vectors, with BMI1 and POPCNT
    Avx512,  // x86: AVX-512 F, BW, VL, VBMI, VBMI2, with BMI1 and POPCNT
    Neon,    // aarch64: 128-bit vectors
};

// "scalar", "sse2", "avx2", "avx512", "neon": the names CapKernel and ORLAVANE_KERNEL take.
const char* KernelName(Kernel kernel) noexcept;
std::optional<Kernel> KernelNamed(std::string_view name) noexcept;
// The names, comma-separated, for messages.
const char* KernelNames() noexcept;

// One instruction set's kernel for each job.
struct KernelSet {
    Kernel kernel;
    DecodeKernel decode;
    ReadUtf8Kernel read_utf8;
    WriteUtf8Kernel write_utf8;
    NextBreakKernel next_break;
    AsciiPrefixKernel ascii_prefix;
    EncodedLengthKernel encoded_length;
};

// The kernels this build has and this processor runs, narrowest first.
std::vector<Kernel> AvailableKernels();

// One of AvailableKernels()'s.
const KernelSet& KernelsOf(Kernel kernel) noexcept;

// The set every converter call takes now: the widest the processor has, or the one CapKernel chose.
const KernelSet& ActiveKernels() noexcept;

// Holds every conversion to one of AvailableKernels() for as long as it lives (CapKernel), and then
// gives back the one before: for the tests, benchmarks and fuzzers that run each path in turn.
class KernelCap {
  public:
    explicit KernelCap(Kernel kernel) : before_(ActiveKernels().kernel) { CapKernel(KernelName(kernel)); }
    ~KernelCap() { CapKernel(KernelName(before_)); }
    KernelCap(const KernelCap&) = delete;
    KernelCap& operator=(const KernelCap&) = delete;

  private:
    Kernel before_;
};

}  // namespace conversion::detail
