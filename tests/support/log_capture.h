/*
 * Registers a listener with the log hub on construction and removes it on destruction, so that
 * tests can query the records written in between.
 */
#pragma once

#include "platform/logging.h"

#include <QStringList>

#include <algorithm>
#include <vector>

// Records every log record while it lives.
struct LogCapture {
    std::vector<LogRecord> records;
    int id;

    // The listener holds `this`, so the object must keep its address for as long as it is
    // registered; the deleted copies see to that.
    LogCapture()
        : id(LogHub::instance().addListener(
            [this](const LogRecord& record) { records.push_back(record); }))
    {
    }
    ~LogCapture() { LogHub::instance().removeListener(id); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Logger, level and text must all match exactly; a message that merely contains `message` is
    // not counted.
    int count(const QString& logger, LogLevel level, const QString& message) const
    {
        return int(std::count_if(records.begin(), records.end(), [&](const LogRecord& record) {
            return record.loggerName == logger && record.level == level
                && record.message == message;
        }));
    }

    // The messages one logger wrote at one level, in order.
    QStringList messages(const QString& logger, LogLevel level) const
    {
        QStringList result;
        for (const LogRecord& record : records) {
            if (record.loggerName == logger && record.level == level)
                result.append(record.message);
        }
        return result;
    }
};
