#include "presentation/kit/button_spinner.h"
#include "presentation/kit/confirm_dialog.h"
#include "presentation/kit/dialog_buttons.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/focus_ring.h"
#include "presentation/kit/message_dialog.h"
#include "presentation/kit/page_header.h"
#include "presentation/kit/popup_list.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/pages/settings_page_parts.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/host/add_server_dialog.h"
#include "presentation/widgets/order_action_dialogs.h"
#include "presentation/widgets/server_context_menu.h"
#include "support/image_compare.h"
#include "support/layout_checks.h"

#include "platform/ui/progress_ring.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <optional>

namespace {
// `tint` laid over the snack's card colour at its own alpha, 220 at most.
QColor overCard(const QColor& tint)
{
    const QColor base = TavrinoColors::raised();
    const qreal a = std::min<qreal>(tint.alphaF(), 220 / 255.0);
    return QColor::fromRgbF(tint.redF() * a + base.redF() * (1 - a),
        tint.greenF() * a + base.greenF() * (1 - a), tint.blueF() * a + base.blueF() * (1 - a));
}

QImage look(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(TavrinoColors::pageBackground());
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
} // namespace

class TestKitLook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TavrinoIcons::ensureLoaded();
        // The app's own sheet: the focus rule and the bars are checked as the app shows them.
        TavrinoTheme::apply(*qApp);
    }

    // Every snack bar is a filled bar with white text: the feedback colours of the kinds, the
    // theme's plain bar for a message without one, or the colour a page names.
    void snackBarsAreFilledWithWhiteText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("named");
        QTest::addColumn<QColor>("expected");
        QTest::addColumn<QString>("pageGlyph");
        QTest::addColumn<QString>("glyph");
        const QColor none;
        const QString check = u"circle-check"_qs;
        const QString alert = u"circle-alert"_qs;
        QTest::newRow("success") << int(SnackBarKind::Success) << none
                                 << overCard(TavrinoColors::success()) << QString() << check;
        // A page that names an icon of its own (the Orders copy snack had none, the export
        // another tick) still shows the one of its kind.
        QTest::newRow("success, own tick")
            << int(SnackBarKind::Success) << none << overCard(TavrinoColors::success())
            << u"check"_qs << check;
        QTest::newRow("warning") << int(SnackBarKind::Warning) << none
                                 << overCard(TavrinoColors::warning()) << QString() << alert;
        QTest::newRow("error") << int(SnackBarKind::Error) << none
                               << overCard(TavrinoColors::error()) << QString() << alert;
        QTest::newRow("plain") << int(SnackBarKind::Info) << none << TavrinoColors::raised()
                               << QString() << alert;
        QTest::newRow("accent") << int(SnackBarKind::Info) << TavrinoColors::accent()
                                << overCard(TavrinoColors::accent()) << check << alert;
        // The neutral dim is translucent already and keeps its alpha: a grey bar, not a white one.
        QTest::newRow("neutral") << int(SnackBarKind::Info) << TavrinoColors::white40()
                                 << overCard(TavrinoColors::white40()) << QString() << alert;
    }

    void snackBarsAreFilledWithWhiteText()
    {
        QFETCH(int, kind);
        QFETCH(QColor, named);
        QFETCH(QColor, expected);
        QFETCH(QString, pageGlyph);
        QFETCH(QString, glyph);
        SnackBarMessage message { u"Reboot requested"_qs, SnackBarKind(kind),
            SnackBarDuration::FourSeconds, std::nullopt, pageGlyph };
        if (named.isValid())
            message.fill = named;
        SnackBarView view(message);
        view.resize(420, view.sizeHint().height());
        view.show();
        QCOMPARE(view.textColor(), TavrinoColors::white());
        QVERIFY2(colorsNear(view.fillColor(), expected, 3), qPrintable(view.fillColor().name()));
        QCOMPARE(view.message().glyph, glyph);
        auto* icon = view.findChild<QLabel*>(u"snackBarGlyph"_qs);
        QVERIFY(icon && icon->isVisible());
        // Inside the card, left of the text: the painted bar is that colour.
        const QImage image = look(&view);
        const QColor painted = image.pixelColor(18, image.height() / 2);
        QVERIFY2(
            colorsNear(painted, expected, 3), qPrintable(painted.name() + u" " + expected.name()));
    }

    // Every dialog backs out through one quiet button: "Cancel" or "Keep" was accent orange in
    // some dialogs and grey-white in others.
    void backOutButtonsShareOneLook_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<QString>("label");
        QTest::newRow("message dialog") << 0 << u"Cancel"_qs;
        QTest::newRow("confirm dialog") << 1 << u"Cancel"_qs;
        QTest::newRow("passcode form") << 2 << u"Cancel"_qs;
        QTest::newRow("server note") << 3 << u"Cancel"_qs;
        QTest::newRow("cancel order") << 4 << u"Keep"_qs;
        QTest::newRow("spot price") << 5 << u"Cancel"_qs;
        QTest::newRow("add server") << 6 << u"Cancel"_qs;
    }

    void backOutButtonsShareOneLook()
    {
        QFETCH(int, dialog);
        QFETCH(QString, label);
        QWidget window;
        window.resize(700, 600);
        auto* column = new QVBoxLayout(&window);
        std::optional<QCoro::Task<bool>> asking;
        switch (dialog) {
        case 0:
            column->addWidget(new MessageDialog(u"Reset all settings?"_qs,
                u"This will clear all API keys and log you out."_qs, u"Cancel"_qs, u"Reset"_qs,
                TavrinoColors::error()));
            break;
        case 1:
            break;
        case 2:
            column->addWidget(
                new settings_detail::FormDialog(u"Disable App Lock"_qs, u"Enter your passcode."_qs,
                    { { u"Current passcode"_qs, 4, true } }, u"Disable"_qs, true));
            break;
        case 3:
            column->addWidget(new ServerNoteDialog(7, u"rack 3"_qs));
            break;
        case 4:
            column->addWidget(new CancelOrderDialog(Order {}, false));
            break;
        case 5:
            column->addWidget(new SpotPriceDialog(Order {}));
            break;
        case 6:
            column->addWidget(new AddServerDialog(nullptr));
            break;
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (dialog == 1)
            asking = showConfirmDialog(
                &window, u"Deploy anyway?"_qs, u"Low VRAM."_qs, u"Deploy Anyway"_qs);

        QPushButton* back = nullptr;
        QTRY_VERIFY([&] {
            for (QPushButton* button : window.findChildren<QPushButton*>()) {
                if (button->text() == label && button->isVisible())
                    back = button;
            }
            return back != nullptr;
        }());
        QVERIFY(isSecondary(back));
        // The look is the theme's: grey-white text, no page's colour over it.
        back->ensurePolished();
        QCOMPARE(back->palette().color(QPalette::ButtonText), TavrinoColors::white60());
        if (asking) {
            QTest::mouseClick(back, Qt::LeftButton);
            QTRY_VERIFY(asking->isReady());
        }
    }

    // A busy button shows the spinner alone, takes no tap and keeps its width; leaving the busy
    // state gives back its caption and icon, or the caption set while it was busy.
    void busyButtonShowsTheSpinnerAndKeepsItsWidth()
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* save = new QPushButton(u"Save profile"_qs);
        save->setIcon(TavrinoIcons::icon(u"save"_qs, TavrinoColors::white(), 16));
        row->addWidget(save);
        row->addStretch(1);
        auto* spinner = new ButtonSpinner(save);
        window.resize(500, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int width = save->width();
        QVERIFY(!spinner->ring()->isVisible());

        spinner->setBusy(true);
        QVERIFY(!save->isEnabled());
        QVERIFY(save->text().isEmpty());
        QVERIFY(save->icon().isNull());
        QVERIFY(spinner->ring()->isVisible());
        QTRY_COMPARE(save->width(), width);
        QVERIFY(
            (spinner->ring()->geometry().center() - save->rect().center()).manhattanLength() <= 2);

        spinner->setCaption(u"Save stock OC"_qs);
        QVERIFY(save->text().isEmpty());
        spinner->setBusy(false);
        QCOMPARE(save->text(), u"Save stock OC"_qs);
        QVERIFY(!save->icon().isNull());
        QVERIFY(!spinner->ring()->isVisible());
    }

    // A cut text ends in "…" on its last allowed line; the tooltip and screen readers get it whole.
    void elidedLabelEndsInAnEllipsisAndKeepsTheWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<bool>("cut");
        const QString longText = u"Run large language models with a ready web interface, pull "
                                 u"weights on first start, keep them on the volume and serve "
                                 u"an API beside the chat for scripts and other tools."_qs;
        QTest::newRow("template description") << longText << 3 << true;
        QTest::newRow("one-line subtitle") << longText << 1 << true;
        QTest::newRow("fits") << u"Stable Diffusion"_qs << 3 << false;
        QTest::newRow("unlimited") << longText << 0 << false;
    }

    void elidedLabelEndsInAnEllipsisAndKeepsTheWhole()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(bool, cut);
        ElidedLabel label(text, ThemeTextStyle::textSmall(), maxLines);
        label.setFixedWidth(220);
        label.resize(220, label.heightForWidth(220));
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));

        const QStringList lines = label.visibleLines();
        QCOMPARE(label.isElided(), cut);
        QCOMPARE(lines.last().endsWith(u'…'), cut);
        if (maxLines > 0)
            QVERIFY(lines.size() <= maxLines);
        if (cut)
            QCOMPARE(lines.size(), maxLines);
        QCOMPARE(QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name), text);

        QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&label, &hover);
        if (cut)
            QTRY_COMPARE(QToolTip::text(), text);
        else
            QTRY_VERIFY(QToolTip::text().isEmpty());
        QToolTip::hideText();
    }

    // A click gives focus without any mark, also once the keyboard has moved the focus in the
    // window; Tab gives the ring. Sign Out, an outlined button, drew a focus frame after a click.
    void focusRingOnlyFromTheKeyboard()
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* save = new QPushButton(u"Save Settings"_qs);
        auto* signOut = new QPushButton(u"Sign Out"_qs);
        signOut->setProperty("variant", u"outlined"_qs);
        signOut->setIcon(TavrinoIcons::icon(u"log-out"_qs, TavrinoColors::error(), 18));
        signOut->setStyleSheet(u"QPushButton { color: %1; border-color: %2; }"_qs.arg(
            TavrinoTheme::css(TavrinoColors::error()),
            TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::error(), 0x66))));
        row->addWidget(save);
        row->addWidget(signOut);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        FocusRule* rule = FocusRule::instance();
        QVERIFY(rule);
        const QImage plainSave = look(save);
        const QImage plainSignOut = look(signOut);

        // Focus a program gives is no keyboard focus.
        save->setFocus();
        QTRY_VERIFY(save->hasFocus());
        QVERIFY(!rule->ringed());

        QTest::keyClick(save, Qt::Key_Tab);
        QTRY_VERIFY(signOut->hasFocus());
        QCOMPARE(rule->ringed(), signOut);
        QVERIFY(showsFocusRing(signOut));
        QVERIFY(look(signOut) != plainSignOut);

        // After the keyboard has moved the focus in this window, a click still shows none.
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_VERIFY(save->hasFocus());
        QVERIFY(!rule->ringed());
        QVERIFY(!showsFocusRing(save));
        QCOMPARE(look(save), plainSave);
        QCOMPARE(look(signOut), plainSignOut);

        // Nor does a click on the button that wears the ring.
        QTest::keyClick(save, Qt::Key_Tab);
        QTRY_VERIFY(signOut->hasFocus());
        QCOMPARE(rule->ringed(), signOut);
        QTest::mouseClick(signOut, Qt::LeftButton);
        QVERIFY(signOut->hasFocus());
        QVERIFY(!rule->ringed());
        QCOMPARE(look(signOut), plainSignOut);
    }

    void fieldsShowOneFocusEdge_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("one-line field") << u"line"_qs;
        QTest::newRow("multi-line field") << u"multi"_qs;
        QTest::newRow("server note") << u"note"_qs;
    }

    // Every field a user types into shows the accent edge while it has the focus; the server
    // note's field had its own look without one.
    void fieldsShowOneFocusEdge()
    {
        QFETCH(QString, kind);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        QWidget* field = nullptr;
        if (kind == u"line"_qs) {
            field = new QLineEdit;
        } else if (kind == u"multi"_qs) {
            field = new QPlainTextEdit;
            field->setProperty("variant", u"field"_qs);
        } else {
            auto* dialog = new ServerNoteDialog(7, u"rack B"_qs);
            column->addWidget(dialog);
            field = dialog->findChild<QPlainTextEdit*>(u"noteField"_qs);
            QVERIFY(field);
        }
        if (!field->parentWidget())
            column->addWidget(field);
        auto* other = new QPushButton(u"Other"_qs);
        column->addWidget(other);
        window.resize(420, 360);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(other->hasFocus());
        // The left edge at half height, clear of the rounded corners.
        const auto edge = [field] { return look(field).pixelColor(0, field->height() / 2); };
        QVERIFY(!colorsNear(edge(), TavrinoColors::accent(), 40));

        field->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(field->hasFocus());
        QVERIFY2(colorsNear(edge(), TavrinoColors::accent(), 40), qPrintable(edge().name()));
        saveShot(&window, u"focus-edge-"_qs + kind);
    }

    // A busy button gives up the focus: the next one takes it with a ring only when the keyboard
    // had brought it to the busy one.
    void busyButtonPassesTheFocusOnTheWayItCame()
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* benchmark = new QPushButton(u"Run speed benchmark"_qs);
        auto* done = new QPushButton(u"Done"_qs);
        row->addWidget(benchmark);
        row->addWidget(done);
        auto* spinner = new ButtonSpinner(benchmark);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        FocusRule* rule = FocusRule::instance();

        QTest::mouseClick(benchmark, Qt::LeftButton);
        QTRY_VERIFY(benchmark->hasFocus());
        spinner->setBusy(true);
        QTRY_VERIFY(done->hasFocus());
        QVERIFY(!rule->ringed());

        spinner->setBusy(false);
        benchmark->setEnabled(true);
        QTest::keyClick(done, Qt::Key_Backtab);
        QTRY_VERIFY(benchmark->hasFocus());
        QCOMPARE(rule->ringed(), benchmark);
        spinner->setBusy(true);
        QTRY_VERIFY(done->hasFocus());
        QCOMPARE(rule->ringed(), done);
    }

    // The right-click menu of a server is the kit's popup list in the window: its corners are cut
    // to the rounded panel whatever the window system, the page showing through them.
    void serverMenuIsTheRoundedPopupList()
    {
        QWidget window;
        window.resize(400, 400);
        QPalette green = window.palette();
        green.setColor(QPalette::Window, QColor(0, 255, 0));
        window.setPalette(green);
        window.setAutoFillBackground(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PopupList* menu = showServerContextMenu(
            &window, window.mapToGlobal(QPoint(20, 20)), ServerContextMenuInput {});
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(!menu->isWindow());
        const QImage shot = window.grab().toImage();
        const QRect panel(menu->panel()->mapTo(&window, QPoint(0, 0)), menu->panel()->size());
        QCOMPARE(shot.pixelColor(panel.topLeft()), QColor(0, 255, 0));
        QCOMPARE(shot.pixelColor(panel.bottomRight()), QColor(0, 255, 0));
        // Above the first row, inside the panel's padding.
        QCOMPARE(shot.pixelColor(panel.center().x(), panel.top() + 4), TavrinoColors::raised());
        menu->dismiss();
    }

    // Scrolling areas show the thin bar, and only the ways they ask for.
    void scrollAreasShowTheThinBar()
    {
        QListWidget list;
        for (int i = 0; i < 60; ++i)
            list.addItem(u"A row wide enough to run past the edge of the list, row "_qs
                + QString::number(i));
        useThinScrollBars(&list);
        list.resize(160, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QTRY_VERIFY(list.verticalScrollBar()->isVisible());
        QVERIFY(!list.horizontalScrollBar()->isVisible());
        QVERIFY(list.verticalScrollBar()->width() <= 8);
    }

    void headerButtonGlyphTakesTheLabelColour_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }

    // A header's text button draws its glyph in its label's colour, dimmed with it, and leaves a
    // gap between the two.
    void headerButtonGlyphTakesTheLabelColour()
    {
        QFETCH(bool, enabled);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        QPushButton* button = page_header::textButton(u"plus"_qs, u"Add server"_qs);
        button->setEnabled(enabled);
        row->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = look(button);
        const QColor ground = TavrinoColors::pageBackground();
        const auto ink = [&](int x, int y) {
            const QColor c = image.pixelColor(x, y);
            return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
                + std::abs(c.blue() - ground.blue());
        };
        const auto inked = [&](int x) {
            for (int y = 0; y < image.height(); ++y) {
                if (ink(x, y) > 60)
                    return true;
            }
            return false;
        };
        // The strongest pixel of the columns [from, to): where a stroke is drawn whole.
        const auto strongest = [&](int from, int to) {
            QPoint best;
            for (int x = from; x < to; ++x) {
                for (int y = 0; y < image.height(); ++y) {
                    if (ink(x, y) > ink(best.x(), best.y()))
                        best = QPoint(x, y);
                }
            }
            return image.pixelColor(best);
        };
        int glyphStart = 0;
        while (glyphStart < image.width() && !inked(glyphStart))
            ++glyphStart;
        int glyphEnd = glyphStart;
        while (glyphEnd < image.width() && inked(glyphEnd))
            ++glyphEnd;
        int textStart = glyphEnd;
        while (textStart < image.width() && !inked(textStart))
            ++textStart;
        QVERIFY(textStart < image.width());
        QVERIFY2(textStart - glyphEnd >= 8, qPrintable(QString::number(textStart - glyphEnd)));
        const QColor glyph = strongest(glyphStart, glyphEnd);
        const QColor label = strongest(textStart, image.width());
        // A thin stroke never covers a whole pixel: the glyph may be darker, not another colour.
        const bool sameColour = std::abs(glyph.hsvSaturation() - label.hsvSaturation()) <= 40
            && (label.hsvSaturation() < 40 || std::abs(glyph.hsvHue() - label.hsvHue()) <= 8);
        QVERIFY2(sameColour, qPrintable(glyph.name() + u" " + label.name()));
        if (enabled)
            QVERIFY2(colorsNear(label, TavrinoColors::accent(), 24), qPrintable(label.name()));
    }
};

QTEST_MAIN(TestKitLook)
#include "test_kit_look.moc"
