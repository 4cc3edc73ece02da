/*
 * Runs the splash functions and the early mapping of window pixels against real widgets. One test
 * prepares a window's backing store before showing it and follows the same paint device through
 * the first paint; the others show, replace and remove the splash and sample the drawn mark.
 * Whether a splash is up is state shared by the whole process, so the splash test begins by
 * requiring that none is shown and ends with none.
 */
#include "platform/ui/paint_threads.h"
#include "platform/ui/splash.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QSplashScreen>
#include <QTest>

class TestSplash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The window keeps the store made ahead, paints into it as ever, and one already shown is
    // left alone.
    void windowPixelsMappedAhead()
    {
        QWidget window;
        window.resize(320, 200);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
        window.setPalette(palette);
        window.setAutoFillBackground(true);

        mapWindowPixelsAhead(&window);
        QBackingStore* store = window.backingStore();
        QVERIFY(store);
        QCOMPARE(store->size(), window.size());
        const QPaintDevice* ahead = store->paintDevice();
        QVERIFY(ahead && ahead->devType() == QInternal::Image);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The same address after the first paint means the image made before show() was painted
        // into, not replaced by a new one.
        QCOMPARE(store->paintDevice(), ahead);
        // This cast relies on the devType() check above. In a 320 x 200 window (160, 100) is the
        // centre and (319, 199) the last pixel, so the fill has to reach the far corner.
        const QImage pixels = *static_cast<const QImage*>(store->paintDevice());
        QCOMPARE(pixels.pixelColor(160, 100), QColor(0x12, 0x34, 0x56));
        QCOMPARE(pixels.pixelColor(319, 199), QColor(0x12, 0x34, 0x56));

        mapWindowPixelsAhead(&window);
        QCOMPARE(store->paintDevice(), ahead);
    }

    void standsUntilRemoved()
    {
        QVERIFY(!isSplashShown());
        showSplash(productMark(64));
        QVERIFY(isSplashShown());
        // Showing again replaces it rather than stacking a second one.
        showSplash(productMark(64));
        QCoreApplication::processEvents();
        int splashes = 0;
        // Hidden splash widgets are left out, so a replaced one that still awaits deletion does
        // not count.
        for (QWidget* widget : QApplication::topLevelWidgets())
            splashes += qobject_cast<QSplashScreen*>(widget) && widget->isVisible() ? 1 : 0;
        QCOMPARE(splashes, 1);

        removeSplash();
        QVERIFY(!isSplashShown());
        // Removing with nothing shown has to be harmless.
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
