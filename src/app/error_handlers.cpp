/*
 * Hands uncaught exceptions to the crash reporter as detached tasks, since neither the hook nor a
 * Qt event handler can await; only the toolkit path logs here.
 */
#include "app/error_handlers.h"

#include "core/services/crash_reporter.h"
#include "platform/async.h"
#include "platform/logging.h"

void installErrorHandlers()
{
    setUncaughtErrorHook([](std::exception_ptr error) {
        runDetached(CrashReporter::captureException(error, std::nullopt));
    });
}

void reportToolkitError(std::exception_ptr error)
{
    Logger(QStringLiteral("Qt"))
        .severe(QStringLiteral("Qt reported an error"), describeException(error));
    runDetached(CrashReporter::captureException(error, std::nullopt));
}
