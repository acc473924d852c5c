#include "platform/ui/dispatch.h"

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
