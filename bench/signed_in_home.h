#pragma once

// The signed-in home view against the dev service, in this process, with the activity a
// benchmark needs to see: timer events and paints, counted by receiver.

#include "app/startup.h"
#include "bench_timing.h"
#include "dev_service_process.h"
#include "infrastructure/services/notification_service.h"
#include "platform/json.h"
#include "platform/service_hosts.h"
#include "platform/service_registry.h"
#include "presentation/pages/home_screen.h"
#include "support/running_under.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace signed_in_home {

// Counts timer events and paints in the whole application, and when the last one was seen.
class ActivityWatch : public QObject {
public:
    ActivityWatch()
    {
        _clock.start();
        qApp->installEventFilter(this);
    }
    ~ActivityWatch() override { qApp->removeEventFilter(this); }

    void reset()
    {
        _timers = 0;
        _paints = 0;
        _byReceiver.clear();
        _firstPaint = -1;
        _firstPaintIn = -1;
        _lastActivity = _clock.nsecsElapsed();
        _lastActivityCpu = processCpuMs();
    }
    // The first paint inside `widget` after a reset sets firstPaintIn.
    void watchPaintsIn(QWidget* widget) { _watched = widget; }
    // Times in ns on this watch's clock (-1: none yet), with the process's CPU ms then.
    qint64 firstPaint() const { return _firstPaint; }
    double firstPaintCpu() const { return _firstPaintCpu; }
    qint64 firstPaintIn() const { return _firstPaintIn; }
    double firstPaintInCpu() const { return _firstPaintInCpu; }
    qint64 now() const { return _clock.nsecsElapsed(); }
    qint64 lastActivity() const { return _lastActivity; }
    double lastActivityCpu() const { return _lastActivityCpu; }
    int timers() const { return _timers; }
    int paints() const { return _paints; }
    // Timer events by receiver, most first.
    std::vector<std::pair<int, QString>> topReceivers(int count) const
    {
        std::vector<std::pair<int, QString>> list;
        for (auto it = _byReceiver.begin(); it != _byReceiver.end(); ++it)
            list.emplace_back(it.value(), it.key());
        std::sort(list.rbegin(), list.rend());
        if (list.size() > size_t(count))
            list.resize(size_t(count));
        return list;
    }
    // Objects of the benchmark itself, whose timers are not the client's.
    void ignore(QObject* object) { _ignored.append(object); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && !_ignored.contains(watched)) {
            ++_timers;
            ++_byReceiver[describeObject(watched)];
            _lastActivity = _clock.nsecsElapsed();
            _lastActivityCpu = processCpuMs();
        } else if (event->type() == QEvent::Paint) {
            ++_paints;
            _lastActivity = _clock.nsecsElapsed();
            _lastActivityCpu = processCpuMs();
            if (_firstPaint < 0) {
                _firstPaint = _lastActivity;
                _firstPaintCpu = _lastActivityCpu;
            }
            if (_firstPaintIn < 0 && _watched && watched->isWidgetType()
                && (watched == _watched
                    || _watched->isAncestorOf(static_cast<QWidget*>(watched)))) {
                _firstPaintIn = _lastActivity;
                _firstPaintInCpu = _lastActivityCpu;
            }
        }
        return false;
    }

private:
    QElapsedTimer _clock;
    int _timers = 0;
    int _paints = 0;
    QHash<QString, int> _byReceiver;
    QPointer<QWidget> _watched;
    qint64 _firstPaint = -1;
    double _firstPaintCpu = 0;
    qint64 _firstPaintIn = -1;
    double _firstPaintInCpu = 0;
    qint64 _lastActivity = 0;
    double _lastActivityCpu = 0;
    QList<QObject*> _ignored;
};

// Runs the event loop until nothing has painted or ticked for `quietMs`, at most `capMs`, looking
// every `pollMs`.
inline void waitForQuiet(ActivityWatch& watch, int quietMs, int capMs, int pollMs)
{
    const qint64 start = watch.now();
    QEventLoop loop;
    QTimer poll;
    watch.ignore(&poll);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        const qint64 now = watch.now();
        if (now - watch.lastActivity() >= qint64(quietMs) * 1000000
            || now - start >= qint64(capMs) * 1000000)
            loop.quit();
    });
    poll.start(pollMs);
    loop.exec();
}

// The dev service, the process-wide services and a signed-in home view shown at `size`.
class Session {
public:
    Session(const QString& servicePath, int servers, QSize size)
    {
        _origin = startDevService(_service, servicePath,
            { QStringLiteral("--servers"), QString::number(servers),
                QStringLiteral("--no-order-events") });
        ServiceHosts::setOrigin(_origin);
        ServiceRegistry::instance().clear();
        runTask(runStartup({ _documents.path() }), 20000);
        runTask(_stores.secure->write(QStringLiteral("auth_token"), signInDemo(_origin)));
        _home = new HomeScreen(true);
        _home->resize(size);
        _home->show();
        // As a user has it: the window in front, with the keyboard focus.
        _home->activateWindow();
    }
    ~Session()
    {
        delete _home;
        NotificationService::instance().stopPolling();
        NotificationService::instance().reset();
        ServiceRegistry::instance().clear();
        _service.kill();
        _service.waitForFinished();
    }
    HomeScreen* home() const { return _home; }
    // Every page built, then `settleMs` for them to load.
    void buildEveryPage(int settleMs)
    {
        for (int tab = 0; tab < HomeScreen::tabCount; ++tab)
            _home->page(tab);
        runFor(settleMs);
    }

private:
    QProcess _service;
    QString _origin;
    TempStores _stores;
    QTemporaryDir _documents;
    HomeScreen* _home = nullptr;
};

} // namespace signed_in_home
