#pragma once

#include <QCoreApplication>
#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <vector>

// A latch that tests open by hand: coroutines that wait on it resume, from the event loop, once
// it is open.
class Gate {
public:
    Gate()
        : _state(std::make_shared<State>())
    {
    }

    bool isOpen() const { return _state->open; }
    int waiting() const { return static_cast<int>(_state->waiters.size()); }

    void open()
    {
        _state->open = true;
        auto waiters = std::exchange(_state->waiters, {});
        for (auto handle : waiters)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    // Copies share one latch, so a copy can be handed to the code under test.
    QCoro::Task<void> wait() const { return waitOn(_state); }

private:
    struct State {
        bool open = false;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->open; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const noexcept { }
    };
    static QCoro::Task<void> waitOn(std::shared_ptr<State> state)
    {
        Awaiter awaiter { std::move(state) };
        co_await awaiter;
    }

    std::shared_ptr<State> _state;
};
