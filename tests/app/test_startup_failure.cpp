/*
 * Shows the start-up failure message, finds its box among the top-level windows, and closes it to
 * check that the application would end with exit code 1.
 */
#include "app/startup.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class TestStartupFailure : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsTheReasonAndEndsWithFailure()
    {
        showStartupFailure(u"Could not write preferences: Not a directory"_qs);
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QMessageBox*>(widget))
                box = candidate;
        }
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->informativeText(), u"Could not write preferences: Not a directory"_qs);

        // Queued before the loop starts, because exec() blocks. The click then happens inside the
        // loop, where closing the box can end it with a code.
        QTimer::singleShot(
            0, box, [box] { QTest::mouseClick(box->button(QMessageBox::Close), Qt::LeftButton); });
        QEventLoop loop;
        QCOMPARE(loop.exec(), 1);
    }
};

QTEST_MAIN(TestStartupFailure)
#include "test_startup_failure.moc"
