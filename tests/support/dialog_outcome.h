#pragma once

#include <QCoroTask>

#include <memory>
#include <optional>

// What a dialog or sheet answered, once it answered.
struct DialogOutcome {
    bool done = false;
    std::optional<bool> value;
};

// Awaits the dialog's task and records its answer (start it with runDetached).
inline QCoro::Task<void> keepOutcome(
    QCoro::Task<std::optional<bool>> task, std::shared_ptr<DialogOutcome> out)
{
    const std::optional<bool> value = co_await std::move(task);
    out->value = value;
    out->done = true;
}
