#include "platform/ui/splash.h"

#include <QApplication>
#include <QImage>
#include <QSplashScreen>
#include <QTest>

class TestSplash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void standsUntilRemoved()
    {
        QVERIFY(!isSplashShown());
        showSplash(productMark(64));
        QVERIFY(isSplashShown());
        // Showing again replaces it rather than stacking a second one.
        showSplash(productMark(64));
        QCoreApplication::processEvents();
        int splashes = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            splashes += qobject_cast<QSplashScreen*>(widget) && widget->isVisible() ? 1 : 0;
        QCOMPARE(splashes, 1);

        removeSplash();
        QVERIFY(!isSplashShown());
        removeSplash();
        QVERIFY(!isSplashShown());
    }

    void productMarkIsDrawn()
    {
        const QImage mark = productMark(128).toImage();
        QCOMPARE(mark.size(), QSize(128, 128));
        // The accent fill in the middle of the left edge, a transparent corner.
        QCOMPARE(mark.pixelColor(4, 4).alpha(), 0);
        const QColor edge = mark.pixelColor(20, 64);
        QVERIFY2(
            edge.red() > 200 && edge.green() < 120 && edge.blue() < 100, qPrintable(edge.name()));
    }
};

QTEST_MAIN(TestSplash)
#include "test_splash.moc"
