#pragma once

#include "platform/json.h"
#include "platform/logging.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

// Writes every log record as one JSON line to a daily file under "logs" in the documents
// directory, with secrets removed. Rotates at 5 MiB and deletes files older than 7 days.
// Never fails its caller: a failed start leaves file logging off, a failed write loses its line.
class FileLogger {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 maxFileSize = 5242880;
    static constexpr qint64 maxAgeSeconds = 604800;

    // Logs under the user's documents directory, on the system clock.
    FileLogger();
    // Logs under `baseDirectory` (the documents directory in production); `clock` answers local
    // time.
    explicit FileLogger(QString baseDirectory, Clock clock = nullptr);
    ~FileLogger();
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    QCoro::Task<void> initialize();
    QCoro::Task<void> cleanOldLogs();
    // Writes the record before returning; records are appended in the order they are logged.
    void log(const LogRecord& record);

    // Subscribes to the log hub so that every record reaches log(); detach() undoes it.
    void attach();
    void detach();

    bool isInitialized() const { return _initialized; }
    const QString& logsDirectory() const { return _logsDir; }
    const QString& currentLogFile() const { return _logFile; }

    // Redaction, applied to every value before a line is written.
    static const QStringList& sensitiveNames();
    static bool isSensitiveKey(const QString& key);
    static QString scrubString(const QString& text);
    // Compiles the scrubbing patterns now, from any thread; the first record scrubbed would pay
    // for it otherwise, some milliseconds.
    static void compilePatterns();
    static json::Object scrubMap(const json::Object& map);
    static json::Value scrubValue(const json::Value& value);

private:
    QString _currentLogFile(const QString& directory) const;
    json::Object _createLogEntry(LogLevel level, const QString& message, const QString& loggerName,
        const std::optional<QString>& error, const std::optional<QString>& stackTrace) const;
    bool _writeToFile(const json::Object& entry);
    void _rotateIfTooLarge();
    void _drainPending();

    QString _baseDirectory;
    Clock _clock;
    QString _logsDir;
    QString _logFile;
    bool _initialized = false;
    int _hubListener = 0;
    // Records logged while a line is being written (a write can itself log) wait here.
    std::deque<json::Object> _pending;
    bool _writing = false;
};
