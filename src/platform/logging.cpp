/*
 * Carries log records through one process-wide hub: Logger::log stamps a record and publishes it,
 * and LogHub calls the listeners in the order they were added, on the calling thread. Once
 * installed, the Qt handler feeds Qt's messages into the same path.
 */
#include "platform/logging.h"

#include "platform/app_exception.h"

#include <QtGlobal>

#include <algorithm>
#include <exception>

QString logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Fine:
        return QStringLiteral("FINE");
    case LogLevel::Config:
        return QStringLiteral("CONFIG");
    case LogLevel::Info:
        return QStringLiteral("INFO");
    case LogLevel::Warning:
        return QStringLiteral("WARNING");
    case LogLevel::Severe:
        return QStringLiteral("SEVERE");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("INFO");
}

LogHub& LogHub::instance()
{
    static LogHub hub;
    return hub;
}

int LogHub::addListener(Listener listener)
{
    // Ids count up and are not handed out again, so a stale id removes nothing.
    const int id = _nextId++;
    _listeners.push_back({ id, std::move(listener) });
    return id;
}

void LogHub::removeListener(int id)
{
    std::erase_if(_listeners, [id](const Entry& entry) { return entry.id == id; });
}

void LogHub::publish(const LogRecord& record)
{
    // Compares by the enum's order, Fine lowest; a record at the minimum level itself passes.
    if (record.level < _minimumLevel)
        return;
    // A listener may remove itself while being called.
    const auto listeners = _listeners;
    // Because this walks a copy, a listener removed during the record may still get it, and one
    // added starts with the next.
    for (const Entry& entry : listeners)
        entry.listener(record);
}

namespace {

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug chatter goes to the console on request only; the log keeps INFO and above.
    if (type == QtDebugMsg) {
        if (qEnvironmentVariableIsSet("TAVRINO_DEBUG_CONSOLE"))
            fprintf(stderr, "%s\n", qUtf8Printable(message));
        return;
    }
    LogLevel level = LogLevel::Info;
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        level = LogLevel::Info;
        break;
    case QtWarningMsg:
        level = LogLevel::Warning;
        break;
    case QtCriticalMsg:
    // Qt ends the process once the handler returns from a fatal message, so the listeners have to
    // be called before that.
    case QtFatalMsg:
        level = LogLevel::Severe;
        break;
    }
    Logger(QStringLiteral("Qt")).log(level, message);
    // The installed handler replaces Qt's own output, so the line is written here.
    fprintf(stderr, "%s\n", qUtf8Printable(message));
}

} // namespace

void LogHub::installQtMessageHandler() { qInstallMessageHandler(qtMessageHandler); }

void Logger::log(LogLevel level, const QString& message, std::optional<QString> error,
    std::optional<QString> stackTrace) const
{
    LogRecord record;
    record.level = level;
    record.message = message;
    record.loggerName = _name;
    record.error = std::move(error);
    record.stackTrace = std::move(stackTrace);
    record.time = QDateTime::currentDateTime();
    LogHub::instance().publish(record);
}

QString describeException(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("unknown error");
    try {
        // Rethrowing is how the held type is found out. AppException is tried first, so its own
        // text wins over what().
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
