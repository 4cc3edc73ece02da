#pragma once

#include "platform/http_client.h"

#include <QCoroTask>

#include <memory>
#include <optional>

// The outcome of a request started in the background, for tests that look at it later.
struct RequestOutcome {
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    bool done() const { return response || error; }
};

namespace test_detail {
inline QCoro::Task<void> captureOutcome(
    QCoro::Task<HttpResponse> task, std::shared_ptr<RequestOutcome> out)
{
    try {
        out->response = co_await std::move(task);
    } catch (const HttpError& error) {
        out->error = error;
    }
}
} // namespace test_detail

inline std::shared_ptr<RequestOutcome> startRequest(QCoro::Task<HttpResponse> task)
{
    auto out = std::make_shared<RequestOutcome>();
    [[maybe_unused]] auto driver = test_detail::captureOutcome(std::move(task), out);
    return out;
}

// Whether a background task has finished, and how.
struct TaskOutcome {
    bool done = false;
    std::exception_ptr error;
};

namespace test_detail {
inline QCoro::Task<void> captureTask(QCoro::Task<void> task, std::shared_ptr<TaskOutcome> out)
{
    try {
        co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
} // namespace test_detail

inline std::shared_ptr<TaskOutcome> startTask(QCoro::Task<void> task)
{
    auto out = std::make_shared<TaskOutcome>();
    [[maybe_unused]] auto driver = test_detail::captureTask(std::move(task), out);
    return out;
}
