#include "conversion/internal/result_memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace conversion::detail {
namespace {

// A large result is fresh memory from the kernel on every call (beyond glibc's largest heap block,
// 32 MB), and there the page faults cost more than the writing: backed by 2 MiB pages it takes a 512th
// of them.
constexpr std::size_t kHugePagesFromBytes = std::size_t{4} << 20;

}  // namespace

// The kernel backs with huge pages every 2 MiB-aligned stretch the advice covers whole, which is all of
// a large block but less than 2 MiB at either end. (Sizing the block so that glibc's mapping of it is
// 2 MiB-aligned as well was measured, and gained nothing beyond the noise.)
void AdviseHugePages([[maybe_unused]] char16_t* data, [[maybe_unused]] std::size_t units) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t bytes = units * sizeof(char16_t);
    if (bytes < kHugePagesFromBytes)
        return;
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(data) / kPage * kPage;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes + kPage - 1) / kPage * kPage;
    // Only advice: where it is refused the pages are simply small.
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace conversion::detail
