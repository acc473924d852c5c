// Reading another program's answer from a pipe, with bounds on how long it may take and how much it
// may send.
#pragma once

#include <QByteArray>

#include <chrono>
#include <limits>

namespace platform {

struct PipeReadLimits {
    std::chrono::milliseconds idle{4000};                        // the longest the writer may send nothing
    std::chrono::milliseconds total{8000};                       // the longest the whole read may take
    qsizetype maxBytes = std::numeric_limits<qsizetype>::max();  // more than this is refused
};

struct PipeRead {
    enum class Status {
        kComplete,  // the writer closed its end: `bytes` holds all it sent
        kIdle,      // it sent nothing for `idle`
        kTimedOut,  // the read took `total`, however much came meanwhile
        kTooLong,   // it sent more than `maxBytes`
        kFailed,    // the pipe failed, or memory ran out
    };
    Status status = Status::kFailed;
    QByteArray bytes;  // empty unless kComplete
};

// Reads `fd` to its end under `limits`, and closes it whatever happens, so that a writer still
// writing learns that nobody reads any more. Only bytes count as the writer's progress.
PipeRead ReadPipeToEnd(int fd, const PipeReadLimits& limits);

}  // namespace platform
