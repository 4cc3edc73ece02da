#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// Runs a coroutine to completion inside a test, with a time-out, and rethrows its exception.
// (QCoro's own waitFor hangs on a task that throws.)
class TaskTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace test_detail {
template <typename T> struct TaskState {
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    std::function<void()> onDone;
};

template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else {
            T value = co_await std::move(task);
            state->value.emplace(std::move(value));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->onDone)
        state->onDone();
}
} // namespace test_detail

template <typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 10000)
{
    auto state = std::make_shared<test_detail::TaskState<T>>();
    [[maybe_unused]] auto driver = test_detail::drive<T>(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->onDone = [&loop] { loop.quit(); };
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        state->onDone = nullptr;
    }
    if (!state->done)
        throw TaskTimeout("task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Runs a task and answers the exception it threw, or nullptr when it finished normally.
template <typename T> std::exception_ptr runTaskError(QCoro::Task<T> task, int timeoutMs = 10000)
{
    try {
        runTask(std::move(task), timeoutMs);
    } catch (const TaskTimeout&) {
        throw;
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A task that has already finished, for a wait or a hand-off that should not hold a test up.
inline QCoro::Task<void> finishedTask() { co_return; }
