#include "platform/ui/pipe_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// As much as a pipe holds at most without privileges: one read takes what the writer could send
// before it had to wait.
constexpr qsizetype kChunk = qsizetype{1} << 20;

class ClosedAtEnd {
  public:
    explicit ClosedAtEnd(int fd) : fd_(fd) {}
    ~ClosedAtEnd() { ::close(fd_); }
    ClosedAtEnd(const ClosedAtEnd&) = delete;
    ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

  private:
    int fd_;
};

PipeRead::Status ReadInto(int fd, QByteArray& bytes, const PipeReadLimits& limits) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return PipeRead::Status::kFailed;
    const Clock::time_point end = Clock::now() + limits.total;
    Clock::time_point idleEnd = Clock::now() + limits.idle;
    for (;;) {
        // The clock is read after every read, so that a writer that never lets the pipe run dry is
        // held to the total as well.
        const Clock::time_point now = Clock::now();
        if (now >= end)
            return PipeRead::Status::kTimedOut;
        if (now >= idleEnd)
            return PipeRead::Status::kIdle;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::min(end, idleEnd) - now);
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno != EINTR)
            return PipeRead::Status::kFailed;
        if (polled <= 0)
            continue;

        // One byte beyond the limit is room enough to see that the writer went past it.
        const qsizetype before = bytes.size();
        const qsizetype allowed = limits.maxBytes - before;
        const qsizetype room = allowed < kChunk ? allowed + 1 : kChunk;
        bytes.resize(before + room);  // grows the capacity geometrically; the new bytes are not cleared
        const ssize_t got = ::read(fd, bytes.data() + before, static_cast<std::size_t>(room));
        bytes.resize(before + std::max<qsizetype>(got, 0));
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return PipeRead::Status::kFailed;
        }
        if (got == 0)
            return PipeRead::Status::kComplete;
        if (bytes.size() > limits.maxBytes)
            return PipeRead::Status::kTooLong;
        idleEnd = Clock::now() + limits.idle;
    }
}

}  // namespace

PipeRead ReadPipeToEnd(int fd, const PipeReadLimits& limits) {
    const ClosedAtEnd closed(fd);
    PipeRead result;
    try {
        result.status = ReadInto(fd, result.bytes, limits);
    } catch (const std::bad_alloc&) {
        result.status = PipeRead::Status::kFailed;
    }
    if (result.status != PipeRead::Status::kComplete)
        result.bytes = QByteArray();
    return result;
}

}  // namespace platform
