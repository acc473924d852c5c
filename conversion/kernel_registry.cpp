// The one place that knows which kernels exist and which of them this processor runs.
#include "conversion/kernel_registry.h"

#include <atomic>

namespace conversion {
namespace detail {
namespace {

struct Entry {
    KernelSet set;
    const char* name;
    int rank;  // how wide: CapKernel takes the widest at or below a name's rank
};

// Every kernel this build has, narrowest first.
constexpr Entry kEntries[] = {
    {{Kernel::Scalar, DecodeScalar, ReadUtf8Scalar, WriteUtf8Scalar, NextBreakScalar, AsciiPrefixScalar,
      EncodedLengthScalar},
     "scalar",
     0},
#if ORLAVANE_KERNEL_SSE2
    {{Kernel::Sse2, DecodeSse2, ReadUtf8Sse2, WriteUtf8Sse2, NextBreakSse2, AsciiPrefixSse2,
      EncodedLengthSse2},
     "sse2",
     1},
#endif
#if ORLAVANE_KERNEL_NEON
    {{Kernel::Neon, DecodeNeon, ReadUtf8Neon, WriteUtf8Neon, NextBreakNeon, AsciiPrefixNeon,
      EncodedLengthNeon},
     "neon",
     1},
#endif
#if ORLAVANE_KERNEL_AVX2
    {{Kernel::Avx2, DecodeAvx2, ReadUtf8Avx2, WriteUtf8Avx2, NextBreakAvx2, AsciiPrefixAvx2,
      EncodedLengthAvx2},
     "avx2",
     2},
#endif
#if ORLAVANE_KERNEL_AVX512
    {{Kernel::Avx512, DecodeAvx512, ReadUtf8Avx512, WriteUtf8Avx512, NextBreakAvx512, AsciiPrefixAvx512,
      EncodedLengthAvx512},
     "avx512",
     3},
#endif
};

// The names of every kernel any build can have, with their ranks, so that a cap means the same on
// every machine.
constexpr struct {
    Kernel kernel;
    const char* name;
    int rank;
} kNames[] = {{Kernel::Scalar, "scalar", 0},
              {Kernel::Sse2, "sse2", 1},
              {Kernel::Avx2, "avx2", 2},
              {Kernel::Avx512, "avx512", 3},
              {Kernel::Neon, "neon", 1}};

// Whether this processor has the instruction sets the kernel's sources are compiled for. The x86
// checks include the operating system's saving of the wider registers.
bool Runs(Kernel kernel) noexcept {
    switch (kernel) {
        case Kernel::Scalar:
            return true;
        case Kernel::Sse2:
#if ORLAVANE_KERNEL_SSE2 && defined(__x86_64__)
            return true;
#elif ORLAVANE_KERNEL_SSE2
            __builtin_cpu_init();
            return __builtin_cpu_supports("sse2") != 0;
#else
            return false;
#endif
        case Kernel::Avx2:
#if ORLAVANE_KERNEL_AVX2
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
                   __builtin_cpu_supports("popcnt") != 0;
#else
            return false;
#endif
        case Kernel::Avx512:
#if ORLAVANE_KERNEL_AVX512
            __builtin_cpu_init();
            return Runs(Kernel::Avx2) && __builtin_cpu_supports("avx512f") != 0 &&
                   __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
                   __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("avx512vbmi2") != 0;
#else
            return false;
#endif
        case Kernel::Neon:
            // Advanced SIMD is part of every AArch64 processor.
#if ORLAVANE_KERNEL_NEON
            return true;
#else
            return false;
#endif
    }
    return false;
}

// The widest entry the processor runs whose rank is at most `rank`; the scalar one always qualifies.
const Entry& WidestUpTo(int rank) noexcept {
    const Entry* widest = &kEntries[0];
    for (const Entry& entry : kEntries) {
        if (entry.rank <= rank && entry.rank >= widest->rank && Runs(entry.set.kernel))
            widest = &entry;
    }
    return *widest;
}

std::atomic<const KernelSet*>& Active() noexcept {
    static std::atomic<const KernelSet*> active{&WidestUpTo(kNames[3].rank).set};
    return active;
}

}  // namespace

const char* KernelName(Kernel kernel) noexcept {
    for (const auto& known : kNames) {
        if (known.kernel == kernel)
            return known.name;
    }
    return "?";
}

std::optional<Kernel> KernelNamed(std::string_view name) noexcept {
    for (const auto& known : kNames) {
        if (name == known.name)
            return known.kernel;
    }
    return std::nullopt;
}

const char* KernelNames() noexcept {
    return "scalar, sse2, avx2, avx512, neon";
}

std::vector<Kernel> AvailableKernels() {
    std::vector<Kernel> kernels;
    for (const Entry& entry : kEntries) {
        if (Runs(entry.set.kernel))
            kernels.push_back(entry.set.kernel);
    }
    return kernels;
}

const KernelSet& KernelsOf(Kernel kernel) noexcept {
    for (const Entry& entry : kEntries) {
        if (entry.set.kernel == kernel)
            return entry.set;
    }
    return kEntries[0].set;
}

const KernelSet& ActiveKernels() noexcept {
    return *Active().load(std::memory_order_relaxed);
}

}  // namespace detail

bool CapKernel(std::string_view name) {
    for (const auto& known : detail::kNames) {
        if (name == known.name) {
            detail::Active().store(&detail::WidestUpTo(known.rank).set, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

}  // namespace conversion
