/*
 * Logs an error that escaped detached work, then passes it to the one process-wide hook if that is
 * set; the log entry comes first, so it does not depend on the hook.
 */
#include "platform/async.h"

#include "platform/logging.h"

namespace {
std::function<void(std::exception_ptr)>& uncaughtHook()
{
    static std::function<void(std::exception_ptr)> hook;
    return hook;
}
} // namespace

void reportUncaughtError(std::exception_ptr error)
{
    Logger(QStringLiteral("App"))
        .severe(QStringLiteral("Uncaught error"), describeException(error));
    if (uncaughtHook())
        uncaughtHook()(error);
}

void setUncaughtErrorHook(std::function<void(std::exception_ptr)> hook)
{
    uncaughtHook() = std::move(hook);
}
