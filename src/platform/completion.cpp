/*
 * Stores the outcome once and resumes the waiting coroutines through the application's event loop;
 * a wait that begins after completion does not suspend and goes straight on to the stored error.
 */
#include "platform/completion.h"

#include <QCoreApplication>

Completion::Completion()
    : _state(std::make_shared<State>())
{
}

void Completion::complete(std::exception_ptr error)
{
    if (_state->done)
        return;
    _state->done = true;
    _state->error = std::move(error);
    for (auto handle : std::exchange(_state->waiters, {}))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

// The state goes in by value, so the waiting coroutine keeps it alive even when this Completion is
// destroyed first.
QCoro::Task<void> Completion::wait() const { return waitOn(_state); }

QCoro::Task<void> Completion::waitOn(std::shared_ptr<State> state)
{
    // A named awaiter: g++ 12 mishandles a temporary one in co_await.
    Awaiter awaiter { state };
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
}
