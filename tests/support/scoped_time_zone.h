#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <ctime>

// Sets TZ for the life of the object and puts the old value back, so a test can pin local time.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
        : _had(qEnvironmentVariableIsSet("TZ"))
        , _old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (_had)
            qputenv("TZ", _old);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool _had;
    QByteArray _old;
};

// A moment in local time, written "yyyy-MM-dd HH:mm".
inline QDateTime local(const QString& text)
{
    QDateTime moment = QDateTime::fromString(text, u"yyyy-MM-dd HH:mm"_qs);
    Q_ASSERT(moment.isValid());
    return moment;
}
