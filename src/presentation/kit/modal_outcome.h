#pragma once

#include <QVariant>

#include <coroutine>
#include <memory>
#include <optional>

// What a sheet or dialog ended with: a value, or nothing when it was dismissed (scrim, Esc, owner
// gone).
struct BottomSheetOutcome {
    bool finished = false;
    std::optional<QVariant> value;
    std::coroutine_handle<> waiter;
};

// Awaits a sheet's or dialog's outcome. The awaiting coroutine is resumed from the event loop,
// never from inside the code that closed it.
struct BottomSheetAwaiter {
    std::shared_ptr<BottomSheetOutcome> outcome;
    bool await_ready() const noexcept { return outcome->finished; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { outcome->waiter = handle; }
    std::optional<QVariant> await_resume() const { return outcome->value; }
};
