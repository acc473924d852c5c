// The bounded pipe read under a paste from another Wayland client, against writers that behave in
// each of the ways a source can: the read must end within its bounds, give bytes only from a writer
// that finished, and leave the writer seeing that nobody reads any more.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "platform/ui/pipe_reader.h"

namespace {

using namespace std::chrono_literals;
using platform::PipeRead;
using platform::PipeReadLimits;
using platform::ReadPipeToEnd;
using Status = PipeRead::Status;

// Writes `bytes` (all of them, waiting for room as a blocking pipe does); false once the reader is gone.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// How a writer behaves: it gets the pipe's end, and whether it should go on (false once the test is
// over). It keeps its end open until it returns.
using Writer = std::function<void(int fd, const std::atomic<bool>& going)>;

void Hold(const std::atomic<bool>& going) {
    while (going)
        std::this_thread::sleep_for(5ms);
}

PipeRead ReadFrom(const Writer& writer, const PipeReadLimits& limits) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    std::atomic<bool> going{true};
    std::thread thread([&] {
        writer(ends[1], going);
        close(ends[1]);
    });
    PipeRead read = ReadPipeToEnd(ends[0], limits);
    going = false;
    thread.join();
    return read;
}

PipeReadLimits Small() {
    return {.idle = 400ms, .total = 1200ms, .maxBytes = 1000};
}

struct Case {
    const char* what;
    Writer writer;
    Status status;
    std::string bytes;  // what a complete read gives
};

TEST(PipeReader, EachWayAWriterCanBehave) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string exactlyTheLimit(1000, 'x');
    const Case cases[] = {
        {"sends hello and closes", [](int fd, auto&) { WriteAll(fd, "hello"); }, Status::kComplete, "hello"},
        {"closes at once", [](int, auto&) {}, Status::kComplete, ""},
        {"sends exactly the limit and closes", [&](int fd, auto&) { WriteAll(fd, exactlyTheLimit); },
         Status::kComplete, exactlyTheLimit},
        {"sends one byte beyond the limit", [&](int fd, auto&) { WriteAll(fd, exactlyTheLimit + "y"); },
         Status::kTooLong, ""},
        {"never writes", [](int, auto& going) { Hold(going); }, Status::kIdle, ""},
        {"sends hello and never closes",
         [](int fd, auto& going) {
             WriteAll(fd, "hello");
             Hold(going);
         },
         Status::kIdle, ""},
        {"sends a byte every 20 ms, never pausing long enough to be idle",
         [](int fd, auto& going) {
             while (going && WriteAll(fd, "z"))
                 std::this_thread::sleep_for(20ms);
         },
         Status::kTimedOut, ""},
        {"floods",
         [](int fd, auto& going) {
             const std::string block(1 << 16, 'a');
             while (going && WriteAll(fd, block)) {
             }
         },
         Status::kTooLong, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const PipeRead read = ReadFrom(c.writer, Small());
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.bytes.toStdString(), c.bytes);
        // Far below the total would mean a bound cut a writer short; the upper side is not checked
        // here, for a busy machine may be slow to wake the reader.
        if (c.status == Status::kIdle) {
            EXPECT_GE(took, 400ms);
        }
        if (c.status == Status::kTimedOut) {
            EXPECT_GE(took, 1200ms);
        }
    }
}

TEST(PipeReader, ClosesItsEndSoThatAWriterStillWritingIsToldAtOnce) {
    std::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> toldAtOnce{false};
    const PipeRead read = ReadFrom(
        [&](int fd, const std::atomic<bool>& going) {
            WriteAll(fd, "hello");
            Hold(going);
            // The read has given up by now: the reader's end must be closed.
            toldAtOnce = write(fd, "x", 1) < 0 && errno == EPIPE;
        },
        Small());
    EXPECT_EQ(read.status, Status::kIdle);
    EXPECT_TRUE(toldAtOnce);
}

TEST(PipeReader, ALargeTextArrivesWholeAndExact) {
    // Bytes of every value, in an order that a lost or repeated piece would show.
    std::string text(24 << 20, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>((i * 2654435761u) >> 13);
    PipeReadLimits limits;
    limits.maxBytes = static_cast<qsizetype>(text.size());
    const PipeRead read = ReadFrom([&](int fd, auto&) { WriteAll(fd, text); }, limits);
    ASSERT_EQ(read.status, Status::kComplete);
    EXPECT_TRUE(read.bytes.toStdString() == text);
}

}  // namespace
