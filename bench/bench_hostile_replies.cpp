// How long the GUI thread is kept busy when the service answers badly: for each kind of damage
// the dev service can do to its replies (--damage-replies), the home view is built against it,
// every tab is shown in turn and the logs dialog of a running order is opened. A timer beats
// every millisecond on the GUI thread; a stall is the time between two beats, so it counts
// everything the thread did in between (reading replies, laying out, painting). Prints the
// longest stall per kind and step, and what each tab shows.
//
// Needs a display or QT_QPA_PLATFORM=offscreen. Build without sanitizers for figures that mean
// anything.
//
//   bench_hostile_replies [--service PATH] [--damage k1,k2,...] [--settle MS] [--servers N]
#include "app/startup.h"
#include "bench_timing.h"
#include "dev_service_process.h"
#include "domain/entities/order.h"
#include "infrastructure/core/dio_client.h"
#include "infrastructure/repositories/orders_repository_impl.h"
#include "infrastructure/services/notification_service.h"
#include "platform/json.h"
#include "platform/service_hosts.h"
#include "platform/service_registry.h"
#include "platform/ui/paint_threads.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/pages/home_screen.h"
#include "presentation/widgets/order_logs_dialog.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

namespace {

// The longest time between two beats of a 1 ms timer on this thread since the last reset.
class StallMeter {
public:
    StallMeter()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] { beat(); });
        _clock.start();
        _timer.start();
    }
    void reset()
    {
        _longest = 0;
        _last = _clock.nsecsElapsed();
    }
    double longestMs()
    {
        beat();
        return double(_longest) / 1e6;
    }

private:
    void beat()
    {
        const qint64 now = _clock.nsecsElapsed();
        _longest = std::max(_longest, now - _last);
        _last = now;
    }
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longest = 0;
};

// What a page says, in short: its snack, else the first label with text that is not a title.
QString shownText(QWidget* window, QWidget* page)
{
    if (SnackBarHost* host = SnackBarHost::of(window); host && host->current())
        return QStringLiteral("snack \"") + host->current()->text().left(60) + u'"';
    QStringList texts;
    for (QLabel* label : page->findChildren<QLabel*>()) {
        if (label->isVisibleTo(page) && !label->text().isEmpty())
            texts.append(label->text().simplified().left(40));
        if (texts.size() == 3)
            break;
    }
    return texts.join(QStringLiteral(" | "));
}

struct Step {
    QString name;
    double longestMs = 0;
    QString shown;
};

QList<Step> runDamage(const QString& servicePath, const QString& damage, int servers, int settleMs)
{
    QProcess service;
    QStringList arguments { QStringLiteral("--servers"), QString::number(servers),
        QStringLiteral("--no-order-events") };
    if (damage != u"none")
        arguments += { QStringLiteral("--damage-replies"), damage };
    const QString origin = startDevService(service, servicePath, arguments);

    QList<Step> steps;
    {
        TempStores stores;
        QTemporaryDir documents;
        ServiceHosts::setOrigin(origin);
        ServiceRegistry::instance().clear();
        runTask(runStartup({ documents.path() }), 20000);
        runTask(stores.secure->write(QStringLiteral("auth_token"), signInDemo(origin)));

        StallMeter meter;
        auto* home = new HomeScreen;
        home->resize(1280, 800);
        home->show();
        runFor(settleMs);
        steps.append({ QStringLiteral("start"), meter.longestMs(), {} });
        for (int tab = 0; tab < HomeScreen::tabCount; ++tab) {
            meter.reset();
            home->selectTab(tab);
            runFor(settleMs);
            steps.append({ HomeScreen::tabLabels().at(tab), meter.longestMs(),
                shownText(home, home->page(tab)) });
        }

        // The live log of a running order, first snapshot and the ones after.
        meter.reset();
        Order order;
        order.id = 5001;
        order.status = QStringLiteral("Deployed");
        auto repository = std::make_shared<HttpOrdersRepository>(std::make_shared<DioClient>());
        OverlayDialog* dialog = OrderLogsDialog::open(home, order, repository, true);
        runFor(std::max(settleMs, 4000));
        auto* logs = dialog ? static_cast<OrderLogsDialog*>(dialog->content()) : nullptr;
        steps.append({ QStringLiteral("Logs"), meter.longestMs(),
            logs ? QStringLiteral("%1 characters, %2")
                       .arg(logs->logs().size())
                       .arg(logs->isLaidOut() ? QStringLiteral("laid out")
                                              : QStringLiteral("laying out"))
                 : QString() });
        if (dialog)
            dialog->dismiss();
        runFor(200);
        delete home;
        NotificationService::instance().stopPolling();
        NotificationService::instance().reset();
        ServiceRegistry::instance().clear();
    }
    service.kill();
    service.waitForFinished();
    return steps;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // As the client paints.
    paintWithOneHelperThread();
    UiTiming::setScale(0);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption serviceOption = devServiceOption();
    const QCommandLineOption damageOption(QStringLiteral("damage"),
        QStringLiteral("Kinds of damage, comma-separated (\"none\" for sound replies)."),
        QStringLiteral("kinds"),
        QStringLiteral("none,truncated,wrong-types,nulls,extreme-numbers,long-texts,deep-nesting,"
                       "html,control-characters"));
    const QCommandLineOption settleOption(QStringLiteral("settle"),
        QStringLiteral("Milliseconds each step is given."), QStringLiteral("ms"),
        QStringLiteral("3000"));
    const QCommandLineOption serversOption(QStringLiteral("servers"),
        QStringLiteral("Servers on offer."), QStringLiteral("n"), QStringLiteral("2000"));
    parser.addOptions({ serviceOption, damageOption, settleOption, serversOption });
    parser.process(app);

    QTextStream out(stdout);
    out << "Longest GUI-thread stall per step (ms), " << loadAverages() << "\n" << Qt::flush;
    for (const QString& damage : parser.value(damageOption).split(u',')) {
        const QList<Step> steps = runDamage(parser.value(serviceOption), damage,
            parser.value(serversOption).toInt(), parser.value(settleOption).toInt());
        double worst = 0;
        for (const Step& step : steps)
            worst = std::max(worst, step.longestMs);
        out << damage << ": worst " << QString::number(worst, 'f', 1) << " ms\n";
        for (const Step& step : steps)
            out << "  " << step.name.leftJustified(11)
                << QString::number(step.longestMs, 'f', 1).rightJustified(9) << "  " << step.shown
                << "\n";
        out << Qt::flush;
    }
    return 0;
}
