/*
 * Drives a real search field in a shown window with synthesized keys and clicks, then checks its
 * text, its signals, the remembered searches and the panel under the box. Each test builds its own
 * page, seeds the history through the same service object the field uses, and focuses the box
 * before typing. Focus decides whether the panel is open and the text decides which rows it holds,
 * so the tests wait for focus first and look at rows afterwards. Remembering and removing searches
 * finish later than the click or key that starts them, so those results are polled.
 */
#include "infrastructure/services/search_history_service.h"
#include "platform/ui/ui_timing.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/widgets/market_search_field.h"
#include "support/layout_checks.h"
#include "support/task_runner.h"
#include "support/temp_preferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {
using Mode = MarketSearchField::PanelMode;

// The field at the top of a small page, another input to take the focus, and a row under the
// field that the panel pushes down.
struct Page {
    // Members are built in the order they are declared: the history needs the preferences, the
    // field needs the history, and the spies need the field. Moving one of them up would hand it
    // something not yet constructed.
    TempStores stores;
    std::shared_ptr<SearchHistoryService> history
        = std::make_shared<SearchHistoryService>(stores.prefs);
    QWidget window;
    // The three child widgets are plain pointers because adding them to the window's layout makes
    // the window their parent, and the window deletes them. The window in turn goes before the
    // history and the stores, which are declared above it.
    MarketSearchField* field = new MarketSearchField(history);
    QLabel* below = new QLabel(QStringLiteral("filter chips"));
    QLineEdit* other = new QLineEdit;
    // The spies record from construction on, so the counts in a test cover the whole life of the
    // page, including anything the constructor triggers.
    QSignalSpy changed { field, &MarketSearchField::queryChanged };
    QSignalSpy submitted { field, &MarketSearchField::submitted };

    explicit Page(const QStringList& entries = {})
    {
        // Stored oldest first so that the first given ends up newest.
        for (auto it = entries.crbegin(); it != entries.crend(); ++it)
            runTask(history->addQuery(*it));
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(8);
        column->addWidget(field);
        column->addWidget(below);
        column->addWidget(other);
        column->addStretch(1);
        window.resize(520, 520);
        window.show();
    }

    bool focusField()
    {
        // Focus arrives only once the window is active, so the request alone proves nothing. The
        // result is false when the wait runs out, which is why callers wrap this in QVERIFY.
        field->lineEdit()->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([this] { return field->lineEdit()->hasFocus(); });
    }

    QStringList rowTexts() const
    {
        // A row is known by its accessible name, and the list keeps the order of the panel, so a
        // comparison checks order as well as content.
        QStringList texts;
        for (QAbstractButton* row : field->panelRows())
            texts.append(row->accessibleName());
        return texts;
    }

    QAbstractButton* row(const QString& text) const
    {
        for (QAbstractButton* row : field->panelRows()) {
            if (row->accessibleName() == text)
                return row;
        }
        return nullptr;
    }

    // Needs at least one submission, because last() must not be called on an empty spy.
    QString lastSubmitted() const { return submitted.last().at(0).toString(); }
};

// Counts the times a widget loses the focus.
class FocusLossCounter : public QObject {
public:
    // Watches through an event filter, so a brief loss that is followed by a regained focus is
    // counted too. Checking hasFocus() afterwards would miss it.
    explicit FocusLossCounter(QWidget* widget)
        : _widget(widget)
    {
        widget->installEventFilter(this);
    }
    ~FocusLossCounter() override
    {
        // The guarded pointer turns null if the widget is destroyed first, and then there is
        // nothing to detach from.
        if (_widget)
            _widget->removeEventFilter(this);
    }

    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            ++count;
        // Returning false lets the event go on to the widget, so counting does not change how the
        // field reacts.
        return false;
    }

private:
    QPointer<QWidget> _widget;
};

// For 3 this gives "query 1", "query 2", "query 3". Page treats the first entry as the newest, so
// numbered(8) is also the newest eight of numbered(12).
QStringList numbered(int count)
{
    QStringList entries;
    for (int i = 1; i <= count; ++i)
        entries.append(QStringLiteral("query %1").arg(i));
    return entries;
}
} // namespace

class TestMarketSearchField : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }
    // Qt Test calls this before each test function and each data row, so none depends on a scale
    // another one left behind.
    void init() { UiTiming::setScale(0); }

    void typingReportsEachEditAndSuggests()
    {
        Page page({ QStringLiteral("rtx 4090 x2"), QStringLiteral("cheap rtx") });
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        QVERIFY(page.focusField());
        QCOMPARE(page.field->panelMode(), Mode::history);

        // One key press per character makes four edits, the leading blank included, and the signal
        // carries the text untrimmed.
        QTest::keyClicks(page.field->lineEdit(), QStringLiteral(" rtx"));
        QCOMPARE(page.changed.count(), 4);
        QCOMPARE(page.changed.last().at(0).toString(), QStringLiteral(" rtx"));
        QCOMPARE(page.field->panelMode(), Mode::suggestions);
        QCOMPARE(page.field->panelTitle(), QStringLiteral("Suggestions"));
        // The expected rows come from the service itself. This checks that the field passes on the
        // raw text and keeps the order, without fixing here which suggestions exist.
        QStringList expected;
        for (const SearchSuggestion& suggestion :
            page.history->getSuggestions(QStringLiteral(" rtx")))
            expected.append(suggestion.text);
        QCOMPARE(page.rowTexts(), expected);
        QVERIFY(page.field->clearButton()->isVisible());
        // Typing alone remembers nothing.
        QCOMPARE(page.history->getHistory().size(), 2);
        QCOMPARE(page.submitted.count(), 0);

        // A text without suggestions shows no panel at all.
        QTest::keyClicks(page.field->lineEdit(), QStringLiteral("zzz"));
        // Open and visible are different states: the focused field still counts as open, while its
        // panel stays hidden because there are no rows to show.
        QVERIFY(page.field->isPanelOpen());
        QCOMPARE(page.field->panelMode(), Mode::none);
        QVERIFY(page.field->panel()->isHidden());

        // Text set by the page (a reset) is no edit.
        page.field->setText(QString());
        // Four edits for " rtx" and three for "zzz" make seven; setText adds none. The field still
        // has the focus, so the now empty text brings the history back.
        QCOMPARE(page.changed.count(), 7);
        QCOMPARE(page.submitted.count(), 0);
        QVERIFY(!page.field->clearButton()->isVisible());
        QCOMPARE(page.field->panelMode(), Mode::history);
    }

    void enterSubmitsTheTextAndRemembersItTrimmed()
    {
        // "A100" starts as the older of the two entries, so submitting it shows that a repeated
        // search moves to the front instead of being stored twice.
        Page page({ QStringLiteral("rtx 4090"), QStringLiteral("A100") });
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        QVERIFY(page.focusField());
        QTest::keyClicks(page.field->lineEdit(), QStringLiteral("  A100 "));
        QTest::keyClick(page.field->lineEdit(), Qt::Key_Return);

        QCOMPARE(page.submitted.count(), 1);
        // The signal and the box keep the blanks as typed; trimming applies to the remembered
        // entry alone.
        QCOMPARE(page.lastSubmitted(), QStringLiteral("  A100 "));
        QTRY_COMPARE(page.history->getHistory(),
            QStringList({ QStringLiteral("A100"), QStringLiteral("rtx 4090") }));
        QVERIFY(!page.field->lineEdit()->hasFocus());
        QVERIFY(!page.field->isPanelOpen());
        QVERIFY(page.field->panel()->isHidden());
        QCOMPARE(page.field->text(), QStringLiteral("  A100 "));

        // Blanks alone are submitted but not remembered.
        QVERIFY(page.focusField());
        // Without selecting first, the blanks would be appended to "  A100 " and the text would
        // not be blank.
        page.field->lineEdit()->selectAll();
        QTest::keyClicks(page.field->lineEdit(), QStringLiteral("   "));
        // Key_Enter is the keypad key and Key_Return, used above, the main one. Both have to
        // submit.
        QTest::keyClick(page.field->lineEdit(), Qt::Key_Enter);
        QCOMPARE(page.lastSubmitted(), QStringLiteral("   "));
        QCOMPARE(page.history->getHistory().size(), 2);
    }

    void clearButtonEmptiesAndSubmitsNothing()
    {
        Page page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        QVERIFY(page.focusField());
        QVERIFY(!page.field->clearButton()->isVisible());
        QTest::keyClicks(page.field->lineEdit(), QStringLiteral("h100"));
        QVERIFY(page.field->clearButton()->isVisible());
        // The history is empty here, so these suggestions cannot come from remembered searches.
        QCOMPARE(page.field->panelMode(), Mode::suggestions);

        // One click does three things: it empties the text, submits the empty text once so that
        // the page can drop its filter, and gives up the focus, which hides the panel.
        QTest::mouseClick(page.field->clearButton(), Qt::LeftButton);
        QCOMPARE(page.field->text(), QString());
        QCOMPARE(page.submitted.count(), 1);
        QCOMPARE(page.lastSubmitted(), QString());
        QVERIFY(page.history->getHistory().isEmpty());
        QVERIFY(!page.field->clearButton()->isVisible());
        QVERIFY(page.field->panel()->isHidden());
        QVERIFY(!page.field->lineEdit()->hasFocus());
    }

    void panelFollowsTheFocusAndShowsTheNewestEight()
    {
        Page page(numbered(12));
        // Waits for an active window and not just an exposed one, because the test moves the focus
        // between two inputs.
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        // The window hands its first focus to the field, which opens the panel like any focus.
        page.other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(page.other->hasFocus());
        QVERIFY(page.field->panel()->isHidden());
        // The box is 36 px high and the column leaves 8 px between widgets. With the page's 16 px
        // margin the label rests at 16 + 36 + 8 = 60.
        const int belowAtRest = page.field->y() + 36 + 8;
        QTRY_COMPARE(page.below->y(), belowAtRest);

        QVERIFY(page.focusField());
        QCOMPARE(page.field->panelMode(), Mode::history);
        QCOMPARE(page.field->panelTitle(), QStringLiteral("Recent Searches"));
        QVERIFY(page.field->clearHistoryButton()->isVisible());
        QCOMPARE(page.rowTexts(), numbered(8));

        // In the layout, 4 px under the box, at most 220 px high, pushing the next row down.
        QTRY_VERIFY(page.below->y() > belowAtRest);
        QWidget* panel = page.field->panel();
        // QRect::bottom() is the last row of pixels inside the rectangle, so one more is the first
        // row below the box. The panel begins right there, which means the 4 px gap is part of its
        // own height and the cap is 4 + 220 = 224.
        QCOMPARE(panel->y(), page.field->lineEdit()->parentWidget()->geometry().bottom() + 1);
        QVERIFY2(panel->height() <= 4 + 220, qPrintable(QString::number(panel->height())));
        QVERIFY(page.below->y() >= page.field->geometry().bottom());
        QVERIFY2(findLayoutProblems(&page.window).isEmpty(),
            qPrintable(findLayoutProblems(&page.window).join(QLatin1Char('\n'))));
        saveShot(&page.window, QStringLiteral("search-history"));

        page.other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(page.other->hasFocus());
        QVERIFY(page.field->panel()->isHidden());
        QTRY_COMPARE(page.below->y(), belowAtRest);

        // Nothing remembered: focus alone shows nothing.
        runTask(page.history->clearHistory());
        QVERIFY(page.focusField());
        QVERIFY(page.field->isPanelOpen());
        QVERIFY(page.field->panel()->isHidden());
    }

    // The panel's rows must act on a click without taking the focus: a press that moved the
    // focus would close the panel before the release reached the row.
    void clickingARowKeepsTheFocusUntilItSubmits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("historyAfter");

        // The chosen spelling "L4" is stored, not the typed "l4". It is new to the history, so the
        // list grows to three, with the choice in front.
        QTest::newRow("gpu suggestion") << QStringLiteral("l4") << QStringLiteral("L4")
                                        << QStringList { QStringLiteral("L4"),
                                               QStringLiteral("rtx 4090"), QStringLiteral("de") };
        QTest::newRow("history suggestion")
            << QStringLiteral("409") << QStringLiteral("rtx 4090")
            << QStringList { QStringLiteral("rtx 4090"), QStringLiteral("de") };
        // Nothing is typed, so the panel still shows the recent searches. Choosing the second
        // entry, "de", moves it ahead of "rtx 4090".
        QTest::newRow("recent search")
            << QString() << QStringLiteral("de")
            << QStringList { QStringLiteral("de"), QStringLiteral("rtx 4090") };
    }
    void clickingARowKeepsTheFocusUntilItSubmits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QFETCH(QStringList, historyAfter);

        Page page({ QStringLiteral("rtx 4090"), QStringLiteral("de") });
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        QVERIFY(page.focusField());
        QTest::keyClicks(page.field->lineEdit(), typed);
        QAbstractButton* row = page.row(chosen);
        QVERIFY2(row, qPrintable(page.rowTexts().join(QStringLiteral(", "))));
        QVERIFY(row->isVisible());

        // Installed after the field got its focus, so the count covers just the press.
        FocusLossCounter focusLosses(page.field->lineEdit());
        // Turns null if the panel deletes this row during the press, which would show that the
        // rows had been rebuilt.
        QPointer<QAbstractButton> pressed(row);
        // Press and release are sent apart so that the state between them can be checked; nothing
        // may be submitted before the release.
        QTest::mousePress(row, Qt::LeftButton);
        // The focus never left: no round trip that closed the panel and rebuilt its rows.
        QCOMPARE(focusLosses.count, 0);
        QVERIFY(page.field->lineEdit()->hasFocus());
        QVERIFY(page.field->panel()->isVisible());
        QVERIFY(pressed && pressed->isVisible());
        QVERIFY(page.field->panelRows().contains(row));
        QCOMPARE(page.submitted.count(), 0);
        QTest::mouseRelease(row, Qt::LeftButton);

        QCOMPARE(page.submitted.count(), 1);
        QCOMPARE(page.lastSubmitted(), chosen);
        QCOMPARE(page.field->text(), chosen);
        QTRY_COMPARE(page.history->getHistory(), historyAfter);
        QVERIFY(page.field->panel()->isHidden());
        QVERIFY(!page.field->lineEdit()->hasFocus());
    }

    void recentSearchesAreRemovedFromThePanel()
    {
        Page page({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        QVERIFY(page.focusField());
        QCOMPARE(page.rowTexts(),
            QStringList({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));

        // A click on the panel between its controls leaves the focus in the field as well.
        auto* title = page.field->panel()->findChild<QLabel*>();
        QVERIFY(title);
        FocusLossCounter focusLosses(page.field->lineEdit());
        QTest::mouseClick(title, Qt::LeftButton);
        QCOMPARE(focusLosses.count, 0);
        QVERIFY(page.field->lineEdit()->hasFocus());
        QCOMPARE(page.field->panelMode(), Mode::history);

        // The remove control is a child of its row and is found by object name. A click on it must
        // not count as a click on the row, which would submit "b".
        auto* remove = page.row(QStringLiteral("b"))
                           ->findChild<QAbstractButton*>(QStringLiteral("removeEntry"));
        QVERIFY(remove);
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(focusLosses.count, 0);
        QTRY_COMPARE(
            page.history->getHistory(), QStringList({ QStringLiteral("a"), QStringLiteral("c") }));
        // Only the entry goes; the search stays where it was.
        QCOMPARE(page.rowTexts(), QStringList({ QStringLiteral("a"), QStringLiteral("c") }));
        QCOMPARE(page.submitted.count(), 0);
        QCOMPARE(page.field->text(), QString());
        QVERIFY(page.field->lineEdit()->hasFocus());
        QCOMPARE(page.field->panelMode(), Mode::history);

        QTest::mouseClick(page.field->clearHistoryButton(), Qt::LeftButton);
        QTRY_VERIFY(page.history->getHistory().isEmpty());
        // Clearing removes the stored key itself and does not leave an empty list under it.
        QVERIFY(!page.stores.prefs->getStringList(QStringLiteral("search_history")).has_value());
        QVERIFY(page.field->lineEdit()->hasFocus());
        // The focus stays in the field, but with no entries left there is nothing to show.
        QVERIFY(page.field->panel()->isHidden());
        QCOMPARE(page.submitted.count(), 0);
    }

    void longSuggestionListsScrollInsideThePanel()
    {
        Page page({ QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3"),
            QStringLiteral("r4"), QStringLiteral("r5") });
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        QVERIFY(page.focusField());
        // Four recent searches, then GPU names up to eight, then the country "RO".
        QTest::keyClicks(page.field->lineEdit(), QStringLiteral("r"));
        // Four of the five stored searches, four GPU names to reach eight, and one country make
        // nine.
        QCOMPARE(page.field->panelRows().size(), 9);
        // Nine rows do not fit: the panel stops at its cap and its list scrolls.
        QTRY_COMPARE(page.field->panel()->height(), 4 + 220);
        auto* scroll = page.field->panel()->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // A maximum above zero means the content is taller than the visible part. The range is set
        // by the layout, so the check polls.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // A button that accepts click focus would take it from the box on the press, and the panel
        // would close under the pointer.
        for (QAbstractButton* row : page.field->panelRows())
            QCOMPARE(row->focusPolicy(), Qt::NoFocus);
        for (const QString& icon :
            { QStringLiteral("search"), QStringLiteral("x"), QStringLiteral("sparkles"),
                QStringLiteral("history"), QStringLiteral("cpu"), QStringLiteral("globe") })
            QVERIFY2(TavrinoIcons::exists(icon), qPrintable(icon));
        saveShot(&page.window, QStringLiteral("search-suggestions"));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included at
// the end, after the class is complete.
QTEST_MAIN(TestMarketSearchField)
#include "test_market_search_field.moc"
