#include "platform/ui/memory_reserve.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <sys/mman.h>

#include <pthread.h>

#include <algorithm>
#include <array>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kPieceBytes = 8 * kMiB;
constexpr std::size_t kMostPieces = 48;
// What the box needs beside the painting threads' stacks, measured under a limit: about 3 MB for its
// widgets, window and glyphs, and room for Ctrl+C and for the main window's backing store, which
// can be repainted while the box is up.
constexpr std::size_t kBoxBytes = 16 * kMiB;
// Qt paints a large area with up to one helper thread per processor, a strip of 64 lines each; a
// screen-high window needs at most a few dozen, and this many bounds what the reserve holds for them.
constexpr int kMostPaintThreads = 16;
// After the box closes, the main window is repainted and may start helper threads of its own: the
// reserve waits this long before it is taken again, and tries again as often until it is whole.
constexpr int kRetakeDelayMs = 1000;

// The stack a thread gets when its creator asks for no particular size, as Qt's threads do.
std::size_t DefaultThreadStack() {
    std::size_t stack = 8 * kMiB;
#if defined(__GLIBC__)
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
        std::size_t size = 0;
        if (pthread_attr_getstacksize(&attr, &size) == 0 && size > 0)
            stack = size;
        pthread_attr_destroy(&attr);
    }
#endif
    return stack;
}

class Reserve {
  public:
    Reserve() {
#if defined(__GLIBC__)
        // Every thread that allocates would otherwise get an allocation arena of its own, which maps
        // 64 MB of address space at once: under a limit on address space a painting thread's arena can
        // take the room its sibling needed for a stack. The program works on one thread; Qt's helper
        // threads share the main arena.
        mallopt(M_ARENA_MAX, 1);
#endif
        const int threads = std::clamp(QThread::idealThreadCount(), 1, kMostPaintThreads);
        const std::size_t bytes =
            static_cast<std::size_t>(threads) * (DefaultThreadStack() + kMiB) + kBoxBytes;
        pieces_ = std::min(kMostPieces, (bytes + kPieceBytes - 1) / kPieceBytes);
        Take();
    }

    ~Reserve() {
        Release();
    }
    Reserve(const Reserve&) = delete;
    Reserve& operator=(const Reserve&) = delete;

    // Maps what is missing, piece by piece, so that under a limit part of it is better than none.
    // Returns whether it is whole.
    bool Take() noexcept {
        bool whole = true;
        for (std::size_t i = 0; i < pieces_; ++i) {
            if (piece_[i] != nullptr)
                continue;
            // Writable and private, so that it counts under a limit on data and on committed memory
            // too; never touched, so that it costs no RAM.
            void* p = mmap(nullptr, kPieceBytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p == MAP_FAILED) {
                whole = false;
                break;
            }
            piece_[i] = p;
        }
        return whole;
    }

    void Release() noexcept {
        for (void*& p : piece_) {
            if (p != nullptr)
                munmap(p, kPieceBytes);
            p = nullptr;
        }
    }

    std::size_t Held() const noexcept {
        return kPieceBytes * static_cast<std::size_t>(std::count_if(piece_.begin(), piece_.end(),
                                                                    [](void* p) { return p != nullptr; }));
    }

    std::size_t Whole() const noexcept {
        return kPieceBytes * pieces_;
    }

    int rooms = 0;
    // A retake is waiting on the event loop.
    bool retakeDue = false;

  private:
    std::array<void*, kMostPieces> piece_{};
    std::size_t pieces_ = 0;
};

// Taken as the program starts, before any thread exists and before anything could use the memory up.
Reserve reserve;

void RetakeLater() noexcept;

void RetakeNow() noexcept {
    reserve.retakeDue = false;
    if (reserve.rooms == 0 && !reserve.Take())
        RetakeLater();
}

void RetakeLater() noexcept {
    if (reserve.retakeDue)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        reserve.Take();
        return;
    }
    try {
        QTimer::singleShot(kRetakeDelayMs, app, [] { RetakeNow(); });
        reserve.retakeDue = true;
    } catch (...) {
        // No memory even for a timer: take back what can be had now, and try again at the next room.
        reserve.Take();
    }
}

}  // namespace

MemoryRoom::MemoryRoom() noexcept {
    if (reserve.rooms++ == 0)
        reserve.Release();
}

MemoryRoom::~MemoryRoom() {
    if (--reserve.rooms == 0)
        RetakeLater();
}

std::size_t ReservedBytes() noexcept {
    return reserve.Held();
}

std::size_t WholeReserveBytes() noexcept {
    return reserve.Whole();
}

}  // namespace platform
