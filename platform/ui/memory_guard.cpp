#include "platform/ui/memory_guard.h"

#include <cstdlib>
#include <new>

#include "platform/exceptions.h"
#include "platform/ui/dispatch.h"

namespace platform {

namespace {

// What Qt keeps for each paragraph (its records in the document and in the layout, measured with
// some to spare), and what it needs to go on painting and editing (it paints with threads of its
// own, each with a stack, and waits for ever on one it could not start).
constexpr qsizetype kParagraphBytes = 200;
constexpr qsizetype kWorkingBytes = qsizetype{128} << 20;

}  // namespace

void Guarded(const std::function<void()>& action) {
    Dispatch([&action] {
        try {
            action();
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
    });
}

bool CanAllocate(std::size_t bytes) {
    // The block is handed to a volatile pointer, for a compiler may otherwise leave out an allocation
    // that is freed unused, and the check with it.
    static void* volatile probe = nullptr;
    probe = std::malloc(bytes);
    const bool allocated = probe != nullptr;
    std::free(probe);
    probe = nullptr;
    return allocated;
}

void RequireRoomForText(qsizetype totalUnits, qsizetype addedUnits, qsizetype paragraphs) {
    if (addedUnits < kLargeUnits)
        return;
    // The document may grow its store of text to twice what it holds, and keeps a record of every
    // paragraph; that much, and room to go on working, must be there before it is touched.
    const auto bytes = static_cast<std::size_t>(totalUnits * qsizetype{2 * sizeof(char16_t)} +
                                                paragraphs * kParagraphBytes + kWorkingBytes);
    if (!CanAllocate(bytes))
        throw EOutOfMemory();
}

}  // namespace platform
