#include "presentation/kit/paint_warmup.h"
#include "presentation/styles/tavrino_theme.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <vector>

class TestPaintWarmup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }

    // The warm-up waits for the shell's first frames, then gives the event loop back after every
    // step, so other work waits for one step at most; a second request starts nothing new.
    void idleWarmUpGivesTheLoopBackAfterEachStep()
    {
        const int total = paint_warmup::stepsLeft();
        QVERIFY(total > 1);
        paint_warmup::warmUpWhenIdle();
        paint_warmup::warmUpWhenIdle();
        QCoreApplication::processEvents();
        QCOMPARE(paint_warmup::stepsLeft(), total);

        std::vector<int> seen { total };
        QTimer watcher;
        watcher.setInterval(0);
        connect(&watcher, &QTimer::timeout, this, [&seen] {
            if (paint_warmup::stepsLeft() != seen.back())
                seen.push_back(paint_warmup::stepsLeft());
        });
        watcher.start();
        QTRY_COMPARE_WITH_TIMEOUT(paint_warmup::stepsLeft(), 0, 60000);
        watcher.stop();
        if (seen.back() != 0)
            seen.push_back(0);
        for (std::size_t i = 1; i < seen.size(); ++i)
            QVERIFY2(seen[i - 1] - seen[i] == 1,
                qPrintable(QStringLiteral("%1 steps ran in one turn, from %2")
                               .arg(seen[i - 1] - seen[i])
                               .arg(seen[i - 1])));
    }
};

QTEST_MAIN(TestPaintWarmup)
#include "test_paint_warmup.moc"
