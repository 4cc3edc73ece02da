#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>

// The crash-report hook. Its switch is off and nothing turns it on, so no report is ever built or
// sent: the log record written by the error handlers is the only trace of an uncaught error.
class CrashReporter {
public:
    CrashReporter() = delete;

    static bool isEnabled() { return _enabled; }
    static QCoro::Task<void> captureException(
        std::exception_ptr error, std::optional<QString> stackTrace);

private:
    static constexpr bool _enabled = false;
};
