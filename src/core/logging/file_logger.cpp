/*
 * Turns log records into redacted JSON lines and appends them to a file kept for its owner alone.
 * initialize has to succeed first; until then log drops what it gets. A record then passes through
 * _createLogEntry, which scrubs it, into _pending, from where _drainPending rotates the file if
 * needed and writes the line. Redaction goes by key name in scrubMap and by pattern in
 * scrubString. The members have no lock, so calls on one object must not overlap across threads.
 */
#include "core/logging/file_logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <vector>

namespace {

const QString& redactedText()
{
    static const QString text = QStringLiteral("[redacted]");
    return text;
}

// The name, an optional closing quote (JSON style, possibly escaped), the separator, then the
// value: one an earlier name already redacted (so it is not matched again past its end), a quoted
// text up to its closing quote (escaped or not), or a run without quotes, commas and white space.
const std::vector<QRegularExpression>& namePatterns()
{
    // Built once, one pattern per name, in the order of sensitiveNames. A name also matches as the
    // tail of a longer word: token finds login_token=abc. Group 1 is the name and group 2 its
    // closing quote, both needed by scrubString.
    static const std::vector<QRegularExpression> patterns = [] {
        const QString value = QStringLiteral(
            R"((?:\[redacted\]|\\"(?:[^"\\]|\\(?!"))*\\"|"(?:[^"\\]|\\.)*"|"?[^",\s]+"?))");
        std::vector<QRegularExpression> result;
        for (const QString& name : FileLogger::sensitiveNames()) {
            result.emplace_back(QStringLiteral(R"((%1)(\\?")?\s*[:=]\s*)").arg(name) + value,
                QRegularExpression::CaseInsensitiveOption);
        }
        return result;
    }();
    return patterns;
}

const QRegularExpression& highEntropyToken()
{
    // Catches values that stand without a telling name: eyJ followed by at least 20 characters of
    // the set, or 32 or more hex digits in a row. A run of 31 digits stays.
    static const QRegularExpression pattern(
        QStringLiteral(R"((eyJ[A-Za-z0-9_.\-]{20,}|[A-Fa-f0-9]{32,}))"));
    return pattern;
}

// The live-log URL carries the session token as its last path segment, in any shape.
const QRegularExpression& liveLogPath()
{
    // The match ends at a slash, a query, a fragment, a quote or white space, so /ws/logs/abc?x=1
    // becomes /ws/logs/[redacted]?x=1.
    static const QRegularExpression pattern(QStringLiteral(R"((/ws/logs/)[^\s/?#"']+)"));
    return pattern;
}

// The log tells what the user did and when: only he may read it.
constexpr QFileDevice::Permissions ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Without the execute bit the owner could not reach the files inside the folder.
constexpr QFileDevice::Permissions ownerFolder = ownerFile | QFileDevice::ExeOwner;

// Opens `path` for appending; a new file is created owner-only, an older one is made so.
bool openForAppend(QFile& file)
{
    // The permissions passed here take effect only when open creates the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, ownerFile))
        return false;
    // The "user" flags repeat the owner's for the running user; only the others tell.
    const QFileDevice::Permissions user
        = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    // A file whose rights cannot be narrowed counts as not opened, so no line goes into it.
    return (file.permissions() & ~user) == ownerFile || file.setPermissions(ownerFile);
}

QString timestampText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

} // namespace

FileLogger::FileLogger()
    : FileLogger(QString())
{
}

// An empty clock falls back to the system clock. An empty directory is kept as it is and resolved
// in initialize.
FileLogger::FileLogger(QString baseDirectory, Clock clock)
    : _baseDirectory(std::move(baseDirectory))
    , _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
}

// The hub's listener captures a bare this, so it has to go before the object does.
FileLogger::~FileLogger() { detach(); }

QCoro::Task<void> FileLogger::initialize()
{
    if (_initialized)
        co_return;
    try {
        QString base = _baseDirectory;
        if (base.isEmpty())
            base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (base.isEmpty())
            co_return;
        const QString logsDir = QDir(base).filePath(QStringLiteral("logs"));
        if (!QDir().mkpath(logsDir) || !QFile::setPermissions(logsDir, ownerFolder))
            co_return;
        const QString logFile = _currentLogFile(logsDir);
        // Both paths are set before the first entry because _writeToFile reads _logFile; they stay
        // set even if that write fails, so only _initialized tells whether logging is on.
        _logsDir = logsDir;
        _logFile = logFile;
        if (!QFileInfo::exists(logFile)) {
            // Written directly, since log() ignores records until _initialized is set. This also
            // proves the file can be written; a file left from earlier in the day skips the test.
            const json::Object entry
                = _createLogEntry(LogLevel::Info, QStringLiteral("FileLogger initialized"),
                    QStringLiteral("FileLogger"), std::nullopt, std::nullopt);
            if (!_writeToFile(entry))
                co_return;
        }
        _initialized = true;
    } catch (...) {
        // A file log that cannot start stays off for the run.
    }
}

QCoro::Task<void> FileLogger::cleanOldLogs()
{
    if (!_initialized)
        co_return;
    try {
        QDir dir(_logsDir);
        if (!dir.exists())
            co_return;
        // 604800 seconds are 7 days. Age counts from the last modification, not from the date in
        // the file name.
        const QDateTime cutoff = _clock().addSecs(-maxAgeSeconds);
        const QFileInfoList entries
            = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            // Only our own files, judged by name: the directory above may hold anything.
            const QString name = entry.fileName();
            if (!name.contains(QStringLiteral("app_")) && !name.contains(QStringLiteral(".bak.")))
                continue;
            if (entry.lastModified() < cutoff)
                QFile::remove(entry.absoluteFilePath());
        }
    } catch (...) {
    }
}

void FileLogger::log(const LogRecord& record)
{
    if (!_initialized)
        return;
    try {
        // Scrubbing happens before queueing, so the entries waiting in _pending are already
        // redacted.
        _pending.push_back(_createLogEntry(
            record.level, record.message, record.loggerName, record.error, record.stackTrace));
        _drainPending();
    } catch (...) {
    }
}

void FileLogger::attach()
{
    // 0 stands for not subscribed. Without this check a second attach would write each record
    // twice and lose the first listener's id.
    if (_hubListener != 0)
        return;
    _hubListener = LogHub::instance().addListener([this](const LogRecord& record) { log(record); });
}

void FileLogger::detach()
{
    if (_hubListener == 0)
        return;
    LogHub::instance().removeListener(_hubListener);
    _hubListener = 0;
}

void FileLogger::_drainPending()
{
    // A write that itself logs comes back here through log(). Its entry stays in the queue for the
    // outer loop, which avoids endless recursion and keeps lines from mixing.
    if (_writing)
        return;
    _writing = true;
    while (!_pending.empty()) {
        const json::Object entry = std::move(_pending.front());
        // Taken off before the write, so an entry that fails is lost rather than tried again, and
        // the loop goes on with the next.
        _pending.pop_front();
        try {
            _rotateIfTooLarge();
            _writeToFile(entry);
        } catch (...) {
        }
    }
    _writing = false;
}

QString FileLogger::_currentLogFile(const QString& directory) const
{
    const QString date = _clock().date().toString(QStringLiteral("yyyy-MM-dd"));
    return QDir(directory).filePath(QStringLiteral("app_") + date + QStringLiteral(".log"));
}

json::Object FileLogger::_createLogEntry(LogLevel level, const QString& message,
    const QString& loggerName, const std::optional<QString>& error,
    const std::optional<QString>& stackTrace) const
{
    json::Object entry;
    entry["timestamp"] = json::fromQString(timestampText(_clock()));
    entry["level"] = json::fromQString(logLevelName(level));
    entry["logger"] = json::fromQString(loggerName);
    entry["message"] = json::fromQString(message);
    if (error)
        entry["error"] = json::fromQString(*error);
    if (stackTrace)
        entry["stackTrace"] = json::fromQString(*stackTrace);
    // The entry's own field names count as keys too: a new field whose name isSensitiveKey accepts
    // would be written as [redacted].
    return scrubMap(entry);
}

bool FileLogger::_writeToFile(const json::Object& entry)
{
    QByteArray line = json::serialize(entry);
    line.append('\n');
    QFile file(_logFile);
    if (!openForAppend(file))
        return false;
    // JSON escapes line breaks inside strings, so one entry stays one line. A short write counts
    // as failed, though part of the line may already be in the file.
    const bool written = file.write(line) == line.size() && file.flush();
    file.close();
    return written;
}

void FileLogger::_rotateIfTooLarge()
{
    const QFileInfo info(_logFile);
    // Checked before a line is added, so a file can pass the limit by its last line: at 5242879
    // bytes it takes one more, at 5242880 it is renamed.
    if (!info.exists() || info.size() < maxFileSize)
        return;
    // The new name keeps app_ and gains .bak., by which cleanOldLogs recognises it.
    const QString rotated
        = _logFile + QStringLiteral(".bak.") + QString::number(_clock().toMSecsSinceEpoch());
    // QFile::rename does not overwrite an existing file. After a failure writing goes on in the
    // large file, and the next entry tries again.
    if (!QFile::rename(_logFile, rotated))
        return;
    // The name is worked out from the clock again, so a rotation after midnight starts a file with
    // the new date.
    _logFile = _currentLogFile(_logsDir);
    QFile fresh(_logFile);
    if (openForAppend(fresh))
        fresh.close();
}

const QStringList& FileLogger::sensitiveNames()
{
    static const QStringList names {
        QStringLiteral("token"),
        QStringLiteral("password"),
        QStringLiteral("pass"),
        QStringLiteral("mfa_code"),
        QStringLiteral("2fa_code"),
        QStringLiteral("evm_network_id"),
        QStringLiteral("address"),
        QStringLiteral("key"),
        QStringLiteral("mnemonic"),
        QStringLiteral("privatekey"),
        QStringLiteral("private_key"),
        QStringLiteral("rtoken"),
        QStringLiteral("activation_code"),
        QStringLiteral("login_token"),
        QStringLiteral("auth"),
        QStringLiteral("authorization"),
        QStringLiteral("bearer"),
        QStringLiteral("hivekey"),
        QStringLiteral("hive_key"),
        QStringLiteral("apikey"),
        QStringLiteral("api_key"),
        QStringLiteral("secret"),
        QStringLiteral("seed"),
        QStringLiteral("signature"),
    };
    return names;
}

// Compares whole keys, ignoring case and underscores: loginToken becomes logintoken and matches
// login_token, while tokenCount matches nothing.
bool FileLogger::isSensitiveKey(const QString& key)
{
    const QString lower = key.toLower();
    const QStringList& names = sensitiveNames();
    if (names.contains(lower))
        return true;
    QString bare = lower;
    bare.remove(QLatin1Char('_'));
    for (const QString& name : names) {
        QString bareName = name;
        bareName.remove(QLatin1Char('_'));
        if (bare == bareName)
            return true;
    }
    return false;
}

void FileLogger::compilePatterns()
{
    for (const QRegularExpression& pattern : namePatterns())
        pattern.optimize();
    highEntropyToken().optimize();
    liveLogPath().optimize();
}

// Names go first, then bare tokens, then the live-log path. The text {"password":"a b"} becomes
// {"password"=[redacted]}: name and quote are kept, and the separator turns into '='.
QString FileLogger::scrubString(const QString& text)
{
    QString result = text;
    for (const QRegularExpression& pattern : namePatterns())
        result.replace(pattern, QStringLiteral("\\1\\2=[redacted]"));
    result.replace(highEntropyToken(), redactedText());
    result.replace(liveLogPath(), QStringLiteral("\\1") + redactedText());
    return result;
}

json::Object FileLogger::scrubMap(const json::Object& map)
{
    json::Object result;
    for (const auto& item : map) {
        const QString key = json::toQString(item.key());
        // A sensitive key loses its whole value, be it text, a number or a nested object; the key
        // itself stays.
        if (isSensitiveKey(key))
            result[item.key()] = json::fromQString(redactedText());
        else
            result[item.key()] = scrubValue(item.value());
    }
    return result;
}

// Goes down through objects and arrays to each text in them. Numbers, booleans and null come back
// unchanged.
json::Value FileLogger::scrubValue(const json::Value& value)
{
    if (const auto* text = value.if_string())
        return json::fromQString(scrubString(json::toQString(*text)));
    if (const auto* object = value.if_object())
        return scrubMap(*object);
    if (const auto* array = value.if_array()) {
        json::Array result;
        result.reserve(array->size());
        for (const json::Value& element : *array)
            result.push_back(scrubValue(element));
        return result;
    }
    return value;
}
