/*
 * Shows the about and support pages inside a Navigator in a main window, clicks through them and
 * checks what the user would see or what would leave the application. Links go through
 * QDesktopServices, whose handlers are pointed at one recorder for the whole run, so a test reads
 * the opened addresses and no real browser starts. Before each test init() resets the state the
 * tests share: the timing scale, the service hosts, the recorded links and the clipboard. The mail
 * tests put their own launcher into the support page to play a refusal, an error or a slow start.
 */
#include "platform/service_hosts.h"
#include "platform/ui/navigator.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/elided_label.h"
#include "presentation/pages/about_screen.h"
#include "presentation/pages/support_screen.h"
#include "presentation/styles/tavrino_theme.h"
#include "support/gate.h"
#include "support/layout_checks.h"
#include "support/snack_text.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <QUuid>

using namespace about_detail;
using namespace support_detail;

// QDesktopServices calls the handler by its slot name, "open", through the meta-object. The class
// therefore needs Q_OBJECT, and renaming the slot means changing the name passed in initTestCase()
// as well.
class LinkRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

namespace {
QStringList elidedTexts(QWidget* root)
{
    QStringList result;
    for (ElidedLabel* label : root->findChildren<ElidedLabel*>())
        result.append(label->text());
    return result;
}

// Notes the address before it first waits, so the caller can check it right after the click. The
// parameters are taken by value because the coroutine lives on after the call that started it. It
// ends in false, the answer that makes a page still open copy the address.
QCoro::Task<bool> mailClientAfterGate(Gate gate, std::shared_ptr<QList<QUrl>> seen, QUrl url)
{
    seen->append(url);
    co_await gate.wait();
    co_return false;
}
} // namespace

// The about and support pages as real widgets: their texts, links, questions, header, and what a
// user sees when the browser or the mail client cannot be opened.
class TestAboutSupport : public QObject {
    Q_OBJECT

    LinkRecorder _recorder;
    // ftp is listed although no page should open such a link: if one did, the recorder would catch
    // it and the refusal test would fail.
    const QStringList _schemes { QStringLiteral("http"), QStringLiteral("https"),
        QStringLiteral("mailto"), QStringLiteral("ftp") };

    // The page on top of a navigator in a window, as the settings page pushes it.
    struct Shown {
        // The window owns the navigator, and through it the pages, so dropping this value at the
        // end of a test destroys them all. The navigator pointer is valid only as long as the
        // window.
        std::unique_ptr<QMainWindow> window;
        Navigator* navigator;
    };
    // An empty page is pushed first at "/", so the page under test sits at depth 2 and has
    // something to go back to. Events are processed once so that sizes and positions are set
    // before a test clicks or measures.
    Shown show(QWidget* page, QSize size = QSize(1000, 760))
    {
        Shown shown { std::make_unique<QMainWindow>(), new Navigator };
        shown.window->setCentralWidget(shown.navigator);
        shown.navigator->push(new QWidget, QStringLiteral("/"));
        shown.navigator->push(page);
        shown.window->resize(size);
        shown.window->show();
        QCoreApplication::processEvents();
        return shown;
    }

    // A failed check marks the test as failed but returns from this helper only; the calling test
    // runs on.
    static void checkLayout(QWidget* root)
    {
        const QStringList problems = findLayoutProblems(root);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        TavrinoTheme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        for (const QString& scheme : _schemes)
            QDesktopServices::setUrlHandler(scheme, &_recorder, "open");
    }
    void cleanupTestCase()
    {
        // The handlers refer to the recorder, a member of this object, so they are taken out
        // before it is destroyed.
        for (const QString& scheme : _schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    void init()
    {
        // This runs before every test and every data row, so a test that raised the scale and then
        // stopped early does not affect the next one.
        UiTiming::setScale(0);
        ServiceHosts::resetToBuildDefaults();
        _recorder.opened.clear();
        // A known text on the clipboard lets the mail tests tell "not written" from "written with
        // something".
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    }

    // ---- About

    void aboutShowsItsFixedTexts()
    {
        auto* about = new AboutScreen;
        auto shown = show(about);
        QCOMPARE(about->sectionTitles(),
            QStringList(
                { QStringLiteral("About Tavrino"), QStringLiteral("Links"), QStringLiteral("FAQ"),
                    QStringLiteral("What's New in v0.6.0"), QStringLiteral("Tips") }));
        const QStringList all = elidedTexts(about);
        for (const QString& expected :
            { QStringLiteral("2.1.2"), QStringLiteral("Qt (Cross-platform)"),
                QStringLiteral("MexalNet WebAPI"), QStringLiteral("Built for MexalNet"),
                QStringLiteral("Passcode app lock — protect the app with a passcode"),
                QStringLiteral("About & Help screen") })
            QVERIFY2(all.contains(expected), qPrintable(expected));
        QCOMPARE(about->header()->versionTag(), QStringLiteral("v2.1.2"));
        // The release notes stop at 0.6.0.
        const QList<QLabel*> tags = about->findChildren<QLabel*>();
        // The release tags are the only plain QLabels expected on the page. The rows read by
        // elidedTexts() use ElidedLabel, and a further QLabel anywhere on the page would break
        // this exact comparison.
        QStringList versions;
        for (QLabel* tag : tags)
            versions.append(tag->text());
        QCOMPARE(versions, QStringList({ QStringLiteral("v0.6.0"), QStringLiteral("v0.5.0") }));
        QCOMPARE(about->faqItems().size(), 7);
        QCOMPARE(about->faqItems()[4]->answer(),
            QStringLiteral("In the Marketplace tab, tap the compare icon in the header. Select 2-3 "
                           "servers, then tap \"Compare\" to see a side-by-side comparison of "
                           "specs, pricing, and reliability."));
    }

    void aboutLinksOpenInTheBrowser()
    {
        auto* about = new AboutScreen;
        auto shown = show(about);
        QStringList titles;
        for (LinkTile* tile : about->linkTiles()) {
            titles.append(tile->title());
            // The click lands 10 pixels from the top right corner, away from the title, so the
            // whole tile has to react.
            QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() - 10, 10));
        }
        QCOMPARE(titles,
            QStringList({ QStringLiteral("MexalNet Website"), QStringLiteral("API Documentation"),
                QStringLiteral("Discord Community"), QStringLiteral("Twitter / X"),
                QStringLiteral("Telegram") }));
        QTRY_COMPARE(_recorder.opened.size(), 5);
        QCOMPARE(_recorder.opened[0], QUrl(QStringLiteral("https://mexal.example/")));
        QCOMPARE(about->linkTiles()[0]->subtitle(), QStringLiteral("mexal.example"));
        QCOMPARE(_recorder.opened[1], QUrl(QStringLiteral("https://docs.mexal.example/")));
        QCOMPARE(about->linkTiles()[1]->subtitle(), QStringLiteral("docs.mexal.example"));
        QVERIFY(about->linkTiles()[3]->subtitle().startsWith(QLatin1Char('@')));
        for (const QUrl& url : std::as_const(_recorder.opened))
            QCOMPARE(url.scheme(), QStringLiteral("https"));
        // Opening shows nothing on the page.
        QVERIFY(snackText(about).isEmpty());
    }

    void aboutQuestionsOpenAndCloseOnTheirOwn()
    {
        auto* about = new AboutScreen;
        auto shown = show(about);
        const QList<FaqItem*> items = about->faqItems();
        for (FaqItem* item : items)
            QVERIFY(!item->isExpanded());
        // Taken while the item is closed, as the height it must return to exactly after being
        // opened and closed.
        const int closedHeight = items[0]->height();

        // At scale 1 the opening takes time. isExpanded() changes with the click and is checked at
        // once, while openness() and the height follow, so those are waited for.
        UiTiming::setScale(1);
        QTest::mouseClick(items[0], Qt::LeftButton);
        QTest::mouseClick(items[2], Qt::LeftButton, {}, QPoint(items[2]->width() - 8, 8));
        QVERIFY(items[0]->isExpanded());
        QVERIFY(items[2]->isExpanded());
        QVERIFY(!items[1]->isExpanded());
        QTRY_COMPARE(items[0]->openness(), 1.0);
        QTRY_COMPARE(items[2]->openness(), 1.0);
        // The margin of 20 pixels asks for room for an answer, not just a change from rounding.
        QTRY_VERIFY(items[0]->height() > closedHeight + 20);

        QTest::mouseClick(items[0], Qt::LeftButton);
        QVERIFY(!items[0]->isExpanded());
        QTRY_COMPARE(items[0]->openness(), 0.0);
        QTRY_COMPARE(items[0]->height(), closedHeight);
        // Closing the first question must leave the third fully open; the page does not work as an
        // accordion.
        QVERIFY(items[2]->isExpanded());
        QCOMPARE(items[2]->openness(), 1.0);
        UiTiming::setScale(0);
        checkLayout(shown.window.get());

        // A page opened anew starts with every question closed.
        auto* again = new AboutScreen;
        shown.navigator->push(again);
        for (FaqItem* item : again->faqItems())
            QVERIFY(!item->isExpanded());
    }

    void aboutHeaderCollapsesAndGoesBack()
    {
        auto* about = new AboutScreen;
        auto shown = show(about, QSize(900, 600));
        QScrollBar* bar = about->scrollArea()->verticalScrollBar();
        QCOMPARE(about->header()->extent(), AboutScreen::expandedHeaderHeight);
        bar->setValue(60);
        // The header gives up one pixel for each pixel scrolled: at 60 it is 60 lower than when
        // expanded. At the end of the scroll it stops at the collapsed height instead of shrinking
        // further.
        QCOMPARE(about->header()->extent(), AboutScreen::expandedHeaderHeight - 60);
        bar->setValue(bar->maximum());
        QCOMPARE(about->header()->extent(), AboutScreen::collapsedHeaderHeight);
        saveShot(shown.window.get(), QStringLiteral("about-collapsed"));
        bar->setValue(0);
        QCOMPARE(about->header()->extent(), AboutScreen::expandedHeaderHeight);

        // Depth 2 is the empty root page plus this one; the back button removes just the upper.
        QCOMPARE(shown.navigator->depth(), 2);
        about->header()->backButton()->click();
        QCOMPARE(shown.navigator->depth(), 1);
    }

    void aboutLayout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("roomy") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(600, 700);
    }
    void aboutLayout()
    {
        QFETCH(QSize, size);
        auto* about = new AboutScreen;
        auto shown = show(about, size);
        for (FaqItem* item : about->faqItems().mid(0, 2))
            QTest::mouseClick(item, Qt::LeftButton);
        // The list makes room for the answers on its next layout pass.
        QTRY_VERIFY(findLayoutProblems(shown.window.get()).isEmpty());
        checkLayout(shown.window.get());
        const QString name = QStringLiteral("about-%1x%2").arg(size.width()).arg(size.height());
        saveShot(shown.window.get(), name);
        // The rest of the page, as far as the scroll goes.
        QScrollBar* bar = about->scrollArea()->verticalScrollBar();
        // Each step is the viewport height less 80, so neighbouring shots overlap: a viewport 600
        // high moves on by 520. The loop ends at the bottom or after part 5, whichever comes
        // first.
        for (int part = 1; bar->value() < bar->maximum() && part < 6; ++part) {
            bar->setValue(bar->value() + about->scrollArea()->viewport()->height() - 80);
            QCoreApplication::processEvents();
            saveShot(shown.window.get(), name + QStringLiteral("-part%1").arg(part));
        }
    }

    // ---- Support

    void supportCardsAndLinks()
    {
        auto* support = new SupportScreen;
        auto shown = show(support);
        const QList<SupportOptionCard*> cards = support->cards();
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards[0]->title(), QStringLiteral("Live chat"));
        QCOMPARE(
            cards[0]->subtitle(), QStringLiteral("Open the MEXAL support chat in your browser."));
        QCOMPARE(cards[1]->title(), QStringLiteral("Support page"));
        QCOMPARE(cards[1]->subtitle(),
            QStringLiteral("Documentation and troubleshooting on mexal.example."));
        QCOMPARE(cards[2]->title(), QStringLiteral("Email us"));
        QCOMPARE(cards[2]->subtitle(), support->contacts().email);
        QVERIFY(elidedTexts(support).contains(QStringLiteral("How can we help?")));

        // The chat link is read from the contacts, not repeated here. Its website_id has to parse
        // as a UUID, since fromString() gives a null one for malformed text.
        const QUrl chat(support->contacts().liveChatLink);
        QCOMPARE(chat.scheme(), QStringLiteral("https"));
        QVERIFY(
            QUuid::fromString(QUrlQuery(chat).queryItemValue(QStringLiteral("website_id"))).isNull()
            == false);

        QTest::mouseClick(cards[0], Qt::LeftButton);
        // Near the corner of the card, to show that its edge takes clicks as well as its middle.
        QTest::mouseClick(cards[1], Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(_recorder.opened.size(), 2);
        QCOMPARE(_recorder.opened[0], chat);
        QCOMPARE(_recorder.opened[1], QUrl(QStringLiteral("https://mexal.example/support")));
        QVERIFY(snackText(support).isEmpty());
    }

    void supportLinkTheBrowserRefuses()
    {
        SupportContacts contacts = SupportContacts::defaults();
        // A handler for ftp is registered, so an empty recorder shows that the page itself turned
        // the link down before passing it on.
        contacts.liveChatLink = QStringLiteral("ftp://chat.mexal.example/?website_id=x");
        auto* support = new SupportScreen(contacts);
        auto shown = show(support);
        QTest::mouseClick(support->cards()[0], Qt::LeftButton);
        QTRY_COMPARE(
            snackText(support), QStringLiteral("Could not open the link in your browser."));
        QVERIFY(_recorder.opened.isEmpty());
    }

    void supportMailLinkKeepsSpaces()
    {
        const QUrl mail = SupportScreen::mailLink(QStringLiteral("support@mexal.example"));
        // The encoded bytes are compared because a space has to travel as %20. In a mailto link a
        // plus sign is an ordinary character, and a mail client would show it in the subject.
        QCOMPARE(mail.toEncoded(),
            QByteArray("mailto:support@mexal.example?subject=MEXAL%20support%20request"));
        // What a mail client reads back.
        QCOMPARE(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
            QStringLiteral("MEXAL support request"));
    }

    void supportEmailWithAMailClient()
    {
        auto* support = new SupportScreen;
        auto shown = show(support);
        QTest::mouseClick(support->cards()[2], Qt::LeftButton);
        QTRY_COMPARE(_recorder.opened.size(), 1);
        QCOMPARE(_recorder.opened[0], SupportScreen::mailLink(support->contacts().email));
        // One more round of events gives a late message the chance to appear before its absence is
        // checked.
        QCoreApplication::processEvents();
        QVERIFY(snackText(support).isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    }

    void supportEmailWithoutAMailClient_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("refused") << false;
        QTest::newRow("error") << true;
    }
    void supportEmailWithoutAMailClient()
    {
        QFETCH(bool, throws);
        auto* support = new SupportScreen;
        // This lambda has no co_return or co_await, so it is an ordinary function and throws
        // during the call itself, before any task exists. The page has to catch that as well as
        // handle a task that ends in false.
        if (throws)
            support->setMailLauncher(
                [](QUrl) -> QCoro::Task<bool> { throw std::runtime_error("no handler"); });
        else
            support->setMailLauncher([](QUrl) -> QCoro::Task<bool> {
                // The outer lambda only passes on the task of the inner coroutine, which finishes
                // at once with false.
                return []() -> QCoro::Task<bool> { co_return false; }();
            });
        auto shown = show(support);
        QTest::mouseClick(support->cards()[2], Qt::LeftButton);
        QTRY_COMPARE(
            snackText(support), QStringLiteral("No mail app found. Email copied to clipboard."));
        // Both rows must end the same way: the message is shown and the address is on the
        // clipboard.
        QCOMPARE(QGuiApplication::clipboard()->text(), support->contacts().email);
    }

    void supportClosedWhileTheMailClientStarts()
    {
        Gate gate;
        // Shared ownership, because the launcher's coroutine also holds the list while it waits at
        // the gate.
        auto seen = std::make_shared<QList<QUrl>>();
        auto* support = new SupportScreen;
        support->setMailLauncher(
            [gate, seen](QUrl url) { return mailClientAfterGate(gate, seen, std::move(url)); });
        auto shown = show(support);
        // Focus and shortcuts work only in an active window, and Escape is pressed below.
        QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
        QTest::mouseClick(support->cards()[2], Qt::LeftButton);
        // No waiting here: the launcher has to be called within the click, and its coroutine now
        // stands at the gate.
        QCOMPARE(seen->size(), 1);
        QPointer<SupportScreen> page = support;
        QTest::keyClick(support, Qt::Key_Escape);
        QCOMPARE(shown.navigator->depth(), 1);
        // The pointer becomes null once the page is destroyed. Opening the gate earlier would test
        // a page that is still alive.
        QTRY_VERIFY(!page);
        gate.open();
        // The resumed coroutine may need more than one pass of the event loop. Its false answer
        // would normally copy the address and show a message; with the page gone neither may
        // happen.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
        QVERIFY(snackText(shown.navigator).isEmpty());
    }

    void supportLayout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("roomy") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(480, 640);
    }
    void supportLayout()
    {
        // The sizes go into the file name, as in support-480x640, so the rows do not overwrite
        // each other's shot.
        QFETCH(QSize, size);
        auto* support = new SupportScreen;
        auto shown = show(support, size);
        checkLayout(shown.window.get());
        saveShot(shown.window.get(),
            QStringLiteral("support-%1x%2").arg(size.width()).arg(size.height()));
    }
};

QTEST_MAIN(TestAboutSupport)
#include "test_about_support.moc"
