/*
 * Builds the page that asks for the app passcode and checks each completed entry. The constructor
 * lays out a scrolling, centred column; its passcode field hands a full code to submit(), which
 * starts the coroutine _verify(). That awaits the app lock service, then either runs the unlock
 * callback or empties the field and shows an error. _checking is the shared state: it blocks a
 * second check, disables the field and picks the footer row. Because the page can be destroyed
 * during the await, _verify() tests a guarded pointer before it touches a member again.
 */
#include "presentation/pages/lock_screen.h"

#include "infrastructure/services/app_lock_service.h"
#include "platform/async.h"
#include "platform/logging.h"
#include "platform/service_registry.h"
#include "platform/ui/fade_scale_effect.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/glyph_label.h"
#include "presentation/kit/pin_field.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/icon_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The round badge with the lock drawn in the accent gradient.
IconTile* lockBadge()
{
    // The two tints use alpha 0x26, 38 of 255 or about 15 percent, and the outline 0x4D, about 30
    // percent, so the page colour shows through both.
    auto* badge = new IconTile(IconTile::Shape::Circle, 88, QStringLiteral("lock"), 40);
    badge->setTint(TavrinoColors::withAlpha(TavrinoColors::accent(), 0x26),
        TavrinoColors::withAlpha(TavrinoColors::accentRed(), 0x26));
    badge->setOutline(TavrinoColors::withAlpha(TavrinoColors::accent(), 0x4D));
    badge->setGlyphBrush(TavrinoColors::accentGradient());
    return badge;
}

// A small turning arc while the passcode is checked.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr)
        : QWidget(parent)
        , _turn(new QVariantAnimation(this))
    {
        setFixedSize(18, 18);
        // 0 and 360 degrees give the same picture, so the endless loop (count -1) wraps without a
        // visible jump.
        _turn->setStartValue(0.0);
        _turn->setEndValue(360.0);
        _turn->setLoopCount(-1);
        QObject::connect(_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _angle = v.toDouble();
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override
    {
        // The duration is read at every show. When scaling brings it to zero or less, the
        // animation does not start and the arc stands still.
        const int duration = UiTiming::scaled(1000);
        if (duration <= 0)
            return;
        _turn->setDuration(duration);
        _turn->start();
    }
    // Stopped while hidden, so the endless animation causes no repaints when the footer shows its
    // other row.
    void hideEvent(QHideEvent*) override { _turn->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(TavrinoColors::accent(), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise when positive. At
        // _angle 90 the start is -1440, so the arc turns clockwise; its length is 270 * 16 = 4320,
        // three quarters of a circle. The inset of 2 turns the 18 pixel square into 14, which
        // keeps the 2 pixel pen inside the widget.
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), int(-_angle * 16), 270 * 16);
    }

private:
    QVariantAnimation* _turn;
    double _angle = 0;
};

const Logger& lockLog()
{
    // Built on first use and then shared by later calls.
    static const Logger logger(QStringLiteral("AppLock"));
    return logger;
}

} // namespace

LockScreen::LockScreen(std::function<void()> onUnlocked, QWidget* parent)
    : QWidget(parent)
    , _onUnlocked(std::move(onUnlocked))
{
    setObjectName(QStringLiteral("lockScreen"));
    // With auto fill on, Qt paints the palette's Window colour behind the page. The viewport and
    // the inner page below switch their own fill off so that this colour shows through.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, TavrinoColors::pageBackground());
    setPalette(background);

    // The content scrolls when the window is too low for it.
    auto* scroll = new QScrollArea;
    useThinScrollBars(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the inner page grow to the viewport's size; without it the two stretches would have no
    // spare height to share and the content would not be centred.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centred = new QVBoxLayout(page);
    centred->setContentsMargins(24, 24, 24, 24);
    centred->addStretch(1);
    // Also sets _field, the error banner with its label, and _footer, which the other methods use
    // without a null check.
    _content = buildContent();
    centred->addWidget(_content, 0, Qt::AlignHCenter);
    centred->addStretch(1);
    scroll->setWidget(page);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(scroll);
}

QString LockScreen::wrongPasscodeMessage() { return QStringLiteral("Wrong passcode. Try again."); }

QString LockScreen::checkFailedMessage()
{
    return QStringLiteral("Could not check the passcode. Try again.");
}

QWidget* LockScreen::buildContent()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("lockContent"));
    content->setMaximumWidth(400);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(lockBadge(), 0, Qt::AlignHCenter);
    column->addSpacing(28);
    auto* title = new QLabel(QStringLiteral("App Locked"));
    ThemeTextStyle::textH1().apply(title);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addSpacing(8);
    auto* subtitle = new QLabel(QStringLiteral("Enter your passcode to continue"));
    ThemeTextStyle::textB4().withColor(TavrinoColors::white60()).apply(subtitle);
    subtitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(subtitle);
    column->addSpacing(36);

    _field = new PinField(4);
    _field->setObjectName(QStringLiteral("passcodeField"));
    _field->setObscured(true);
    _field->setAccessibleName(QStringLiteral("Passcode"));
    column->addWidget(_field, 0, Qt::AlignHCenter);
    // Typing clears an old error, while emptying the field leaves it standing. So the clear() that
    // _verify() makes after a failed check does not count as new input.
    connect(_field, &PinField::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            setErrorMessage(QString());
    });
    // There is no submit button: filling the last of the four boxes starts the check.
    connect(_field, &PinField::completed, this, &LockScreen::submit);

    column->addSpacing(20);
    _errorBanner = new QWidget;
    _errorBanner->setObjectName(QStringLiteral("lockError"));
    _errorBanner->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the frame off the label and icon inside. Alpha 0x1A is about 10
    // percent for the fill and 0x4D about 30 percent for the border.
    _errorBanner->setStyleSheet(
        QStringLiteral("#lockError { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::error(), 0x1A)),
                TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::error(), 0x4D))));
    auto* bannerRow = new QHBoxLayout(_errorBanner);
    bannerRow->setContentsMargins(14, 10, 14, 10);
    bannerRow->setSpacing(10);
    bannerRow->addWidget(
        glyphLabel(QStringLiteral("circle-alert"), TavrinoColors::error(), 18), 0, Qt::AlignTop);
    _errorLabel = new QLabel;
    _errorLabel->setWordWrap(true);
    ThemeTextStyle::textCaption().withColor(TavrinoColors::error()).apply(_errorLabel);
    bannerRow->addWidget(_errorLabel, 1);
    // Matches the empty _errorMessage at the start. setErrorMessage() returns early on an equal
    // text, so it would not hide the banner for a first empty message.
    _errorBanner->hide();
    column->addWidget(_errorBanner);

    column->addSpacing(20);
    // The order of the two rows matters: setChecking() selects them by index, 0 for the note and 1
    // for the spinner.
    _footer = new QStackedWidget;
    auto* protectedRow = new QWidget;
    auto* row = new QHBoxLayout(protectedRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    row->addWidget(glyphLabel(QStringLiteral("shield-check"), TavrinoColors::white40(), 14));
    auto* note = new QLabel(QStringLiteral("Protected by app passcode"));
    ThemeTextStyle::textSmall().apply(note);
    row->addWidget(note);
    row->addStretch(1);
    _footer->addWidget(protectedRow);
    auto* busyRow = new QWidget;
    auto* busy = new QHBoxLayout(busyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->addWidget(new Spinner, 0, Qt::AlignCenter);
    _footer->addWidget(busyRow);
    // Fixed at the taller of the note and the 18 pixel spinner, so swapping the rows does not
    // shift the content above.
    _footer->setFixedHeight(std::max(protectedRow->sizeHint().height(), 18));
    column->addWidget(_footer);
    return content;
}

void LockScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The entry animation and the first focus belong to the first show only; a later show keeps
    // the page as it was.
    if (_shownOnce)
        return;
    _shownOnce = true;
    playEntryAnimation(_content, fadeInMs, 1.0, 1.0);
    _field->setFocus(Qt::OtherFocusReason);
}

void LockScreen::submit(const QString& code)
{
    // A code completed while a check is running is dropped, so two checks never overlap.
    if (_checking)
        return;
    runDetached(_verify(code));
}

// Takes the code by value, because the coroutine goes on after the caller's reference may have
// ended.
QCoro::Task<void> LockScreen::_verify(QString code)
{
    QPointer<LockScreen> self(this);
    setChecking(true);
    setErrorMessage(QString());
    bool unlocked = false;
    std::exception_ptr failure;
    try {
        // The lookup sits inside the try, so an exception from it ends in the same failure path as
        // one from the check itself.
        auto lock = ServiceRegistry::instance().get<AppLockService>();
        unlocked = co_await lock->verifyPasscode(std::move(code));
    } catch (...) {
        failure = std::current_exception();
    }
    // This has to come before any use of a member: if the page was destroyed during the await,
    // `this` no longer points to a live object.
    if (!self)
        co_return;
    if (failure) {
        // An unreadable store is not a wrong passcode, and never unlocks.
        lockLog().warning(QStringLiteral("Passcode check failed"), describeException(failure));
        unlocked = false;
    }
    // A local copy of the callback is called, so the callable survives the page it removes, and no
    // member is touched afterwards. The page stays in its checking state on this path.
    if (unlocked) {
        // The callback removes this page.
        const auto onUnlocked = _onUnlocked;
        if (onUnlocked)
            onUnlocked();
        co_return;
    }
    // The field is emptied and the message set while input is still disabled; setChecking(false)
    // comes last and gives the field back, with focus, for the next try.
    _field->clear();
    setErrorMessage(failure ? checkFailedMessage() : wrongPasscodeMessage());
    setChecking(false);
}

void LockScreen::setChecking(bool checking)
{
    _checking = checking;
    _field->setEnabled(!checking);
    _footer->setCurrentIndex(checking ? 1 : 0);
    // Focus comes after setEnabled(), since Qt gives no keyboard focus to a disabled widget.
    if (!checking)
        _field->setFocus(Qt::OtherFocusReason);
}

void LockScreen::setErrorMessage(const QString& message)
{
    if (message == _errorMessage)
        return;
    _errorMessage = message;
    _errorLabel->setText(message);
    _errorBanner->setVisible(!message.isEmpty());
}
