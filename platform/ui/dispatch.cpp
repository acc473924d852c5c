#include "platform/ui/dispatch.h"

#include <new>

namespace platform {

namespace {

ExceptionReporter reporter = nullptr;

}  // namespace

void SetExceptionReporter(ExceptionReporter newReporter) noexcept {
    reporter = newReporter;
}

void ReportCaughtException() noexcept {
    const ExceptionReporter report = reporter;
    try {
        throw;
    } catch (const Exception& e) {
        if (report != nullptr)
            report(e);
    } catch (const std::bad_alloc&) {
        if (report == nullptr)
            return;
        // The report's own text needs a few bytes; without them it goes with no message, which the
        // application object still tells as memory that ran out.
        try {
            const EOutOfMemory outOfMemory;
            report(outOfMemory);
        } catch (...) {
            report(Exception(u""));
        }
    } catch (...) {
        if (report != nullptr)
            report(Exception(u""));
    }
}

void Dispatch(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (...) {
        ReportCaughtException();
    }
}

}  // namespace platform
