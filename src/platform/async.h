#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>

// Where an exception that escaped detached work ends up: logged as "Uncaught error" under "App",
// then handed to the hook that start-up installs (the crash-report hook).
void reportUncaughtError(std::exception_ptr error);
void setUncaughtErrorHook(std::function<void(std::exception_ptr)> hook);

namespace detail {
template <typename T> QCoro::Task<> detachedWrapper(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
}
} // namespace detail

// Starts a task without awaiting it. QCoro drops the exception of a task nobody awaits, so this
// is the only way work is left to run on its own.
template <typename T> void runDetached(QCoro::Task<T> task)
{
    // The wrapper keeps running after its handle is dropped and frees itself at the end.
    [[maybe_unused]] auto wrapper = detail::detachedWrapper(std::move(task));
}
