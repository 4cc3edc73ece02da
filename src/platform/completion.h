#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

// A one-shot completion any number of coroutines can await (a QCoro::Task has one awaiter).
// Waiters resume from the event loop, never inside complete(). Copies share one state.
class Completion {
public:
    Completion();

    bool isDone() const { return _state->done; }
    // The first call counts; later ones are ignored.
    void complete(std::exception_ptr error = nullptr);
    // Ends when complete; rethrows the error it completed with.
    QCoro::Task<void> wait() const;

    // Whether both are the same completion.
    bool operator==(const Completion& other) const { return _state == other._state; }

private:
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const { }
    };
    static QCoro::Task<void> waitOn(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};
