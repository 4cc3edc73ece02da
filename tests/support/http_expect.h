#pragma once

#include "platform/http_client.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QTest>

// Runs a request that must fail and answers its HttpError; any other outcome fails the test
// function (the returned error is then a placeholder of kind unknown).
inline HttpError expectHttpError(QCoro::Task<HttpResponse> task, int timeoutMs = 10000)
{
    try {
        runTask(std::move(task), timeoutMs);
        QTest::qFail("expected an HttpError, the request succeeded", __FILE__, __LINE__);
    } catch (const HttpError& error) {
        return error;
    } catch (const std::exception& error) {
        QTest::qFail(error.what(), __FILE__, __LINE__);
    }
    return HttpError(HttpError::Kind::unknown, {}, std::nullopt, QStringLiteral("no error"));
}

// A failure in words: its kind, " reached" when the request may have reached the service, and
// the error value it carries (e.g. " session_expired").
inline QString httpFailureWords(const HttpError& failure)
{
    return HttpError::kindName(failure.kind())
        + (failure.mayHaveReachedService() ? QStringLiteral(" reached") : QString())
        + (failure.error() ? QStringLiteral(" ") + *failure.error() : QString());
}

// Delivers what is queued on the event loop (e.g. a queued signal) without waiting for time.
inline void settleEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
