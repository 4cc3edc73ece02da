#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

enum class LogLevel { Fine, Config, Info, Warning, Severe };

QString logLevelName(LogLevel level);

struct LogRecord {
    LogLevel level = LogLevel::Info;
    QString message;
    QString loggerName;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
    QDateTime time;
};

// The one root stream: every named logger delivers its records here, in order, synchronously.
class LogHub {
public:
    using Listener = std::function<void(const LogRecord&)>;

    static LogHub& instance();

    // Returns an id for removeListener.
    int addListener(Listener listener);
    void removeListener(int id);
    void publish(const LogRecord& record);

    void setMinimumLevel(LogLevel level) { _minimumLevel = level; }

    // Routes Qt's own messages, debug ones aside, into the hub under the logger "Qt".
    static void installQtMessageHandler();

private:
    LogHub() = default;
    struct Entry {
        int id;
        Listener listener;
    };
    std::vector<Entry> _listeners;
    int _nextId = 1;
    LogLevel _minimumLevel = LogLevel::Fine;
};

// A named logger; cheap to construct, holds only its name.
class Logger {
public:
    explicit Logger(QString name)
        : _name(std::move(name))
    {
    }

    const QString& name() const { return _name; }

    void log(LogLevel level, const QString& message, std::optional<QString> error = std::nullopt,
        std::optional<QString> stackTrace = std::nullopt) const;
    void fine(const QString& message) const { log(LogLevel::Fine, message); }
    void info(const QString& message, std::optional<QString> error = std::nullopt) const
    {
        log(LogLevel::Info, message, std::move(error));
    }
    void warning(const QString& message, std::optional<QString> error = std::nullopt,
        std::optional<QString> stackTrace = std::nullopt) const
    {
        log(LogLevel::Warning, message, std::move(error), std::move(stackTrace));
    }
    void severe(const QString& message, std::optional<QString> error = std::nullopt,
        std::optional<QString> stackTrace = std::nullopt) const
    {
        log(LogLevel::Severe, message, std::move(error), std::move(stackTrace));
    }

private:
    QString _name;
};

// The text of an exception for log records.
QString describeException(const std::exception_ptr& error);
