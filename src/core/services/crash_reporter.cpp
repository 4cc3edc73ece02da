#include "core/services/crash_reporter.h"

QCoro::Task<void> CrashReporter::captureException(std::exception_ptr, std::optional<QString>)
{
    // No crash-report client is wired in; with the switch off there is nothing to hand over.
    co_return;
}
