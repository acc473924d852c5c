// Running an event handler so that nothing it throws unwinds into Qt's own frames, which Qt does not
// support. What a handler throws goes to one reporter, which the application object sets; the
// controls and the form depend on this file alone, not on the application object.
#pragma once

#include <functional>

#include "platform/exceptions.h"

namespace platform {

// What happens to an error that left a handler: the application object shows it (or stays silent for
// EAbort). Without a reporter the error is dropped, so that a handler can still run in a test
// without an application.
using ExceptionReporter = void (*)(const Exception& e) noexcept;
void SetExceptionReporter(ExceptionReporter reporter) noexcept;

// Called from inside a catch block: hands what was caught to the reporter, a platform Exception as
// it is, a failed allocation as EOutOfMemory, and anything else as an Exception with an empty message.
void ReportCaughtException() noexcept;

// Runs an event handler. Nothing it throws may unwind into Qt: a platform Exception goes to the
// reporter, anything else is reported as an Exception with an empty message.
void Dispatch(const std::function<void()>& handler) noexcept;

}  // namespace platform
