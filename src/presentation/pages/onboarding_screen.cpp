/*
 * Shows a swipeable introduction and stores that it has been completed. The Pager decides which
 * page is current: the main button asks it to move, drags move it directly, and both end in
 * Pager::setOffset(), which signals when another page becomes the nearest.
 * OnboardingScreen::setCurrentPage() answers that signal by updating Skip, the button and the
 * PageMarks. Skip and the button on the last page both lead to completeOnboarding(), which writes
 * the preference first and then calls the owner's callback.
 */
#include "presentation/pages/onboarding_screen.h"

#include "platform/async.h"
#include "platform/preferences_store.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/focus_ring.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace onboarding_detail;

namespace {
// Read by isOnboardingComplete() and written by completeOnboarding(). Under a changed key the
// stored flag would no longer be found, and the introduction would count as not completed.
const QString completeKey = QStringLiteral("onboarding_complete");
// Shared by the pager and the marks, so that both animations last equally long.
constexpr int moveMs = 300;
constexpr double flingVelocity = 300.0; // pixels per second
constexpr int contentWidth = 480;

struct OnboardingPageData {
    QString glyph;
    QString title;
    QString subtitle;
    QString description;
    QColor glow;
};

// Builds a new list on each call. Its length must equal pageCount: the screen finds the last page
// by pageCount, while the pager counts the widgets it was given.
QList<OnboardingPageData> pages()
{
    return {
        { QStringLiteral("zap"), QStringLiteral("Welcome to Tavrino"),
            QStringLiteral("Your GPU Marketplace Client"),
            QStringLiteral("Browse, rent, and manage GPU servers on the MexalNet network. Access "
                           "powerful computing resources from anywhere."),
            TavrinoColors::warmGlow() },
        { QStringLiteral("store"), QStringLiteral("GPU Marketplace"),
            QStringLiteral("Find the perfect server"),
            QStringLiteral("Search and filter through hundreds of GPU servers. Compare prices, "
                           "specs, and reliability ratings to find the best deal."),
            TavrinoColors::greenGlow() },
        { QStringLiteral("receipt-text"), QStringLiteral("Orders & Wallet"),
            QStringLiteral("Track everything in one place"),
            QStringLiteral("Monitor your active orders, manage your MEXAL and BTC wallets, and get "
                           "notified when order statuses change."),
            TavrinoColors::blueGlow() },
        { QStringLiteral("rocket"), QStringLiteral("Ready to Go!"),
            QStringLiteral("Start renting GPU power"),
            QStringLiteral("Sign in with your MexalNet account to access the marketplace, manage "
                           "orders, and deploy Docker containers on powerful hardware."),
            TavrinoColors::roseGlow() },
    };
}

// The glowing circle with the page's glyph.
class GlowBadge : public QWidget {
public:
    GlowBadge(QString glyph, QColor glow, QWidget* parent = nullptr)
        : QWidget(parent)
        , _glyph(std::move(glyph))
        , _glow(std::move(glow))
    {
        setFixedSize(120, 120);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2 pixel pen reaches 1 pixel outside the ellipse's path; the inset keeps that half
        // from being cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // The gradient is wider than the circle, so the glow has not fully faded at the rim. The
        // box is 118 wide, which gives a radius of 94.4; the rim at 59 lies 0.625 of the way to
        // the background colour.
        QRadialGradient fill(box.center(), 0.8 * box.width());
        fill.setColorAt(0, _glow);
        fill.setColorAt(1, TavrinoColors::pageBackground());
        painter.setBrush(fill);
        painter.setPen(QPen(TavrinoColors::withAlpha(TavrinoColors::accent(), 30), 2));
        painter.drawEllipse(box);
        const QRectF glyph(box.center().x() - 28, box.center().y() - 28, 56, 56);
        TavrinoIcons::paint(&painter, glyph, _glyph, QBrush(TavrinoColors::accentGradient()));
    }

private:
    QString _glyph;
    QColor _glow;
};

// Returns a page without a parent; Pager::addPage() takes it over. The equal stretches above and
// below centre the content vertically.
QWidget* buildPage(const OnboardingPageData& data)
{
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(32, 16, 32, 16);
    outer->addStretch(1);
    outer->addWidget(new GlowBadge(data.glyph, data.glow), 0, Qt::AlignHCenter);
    outer->addSpacing(40);

    auto* title
        = new ElidedLabel(data.title, ThemeTextStyle::textH1().withSize(28).withWeight(800));
    auto* subtitle = new ElidedLabel(
        data.subtitle, ThemeTextStyle::textB3().withColor(TavrinoColors::accent()).withWeight(600));
    auto* description = new ElidedLabel(data.description,
        ThemeTextStyle::textCaption().withSize(15).withLineHeight(1.5).withColor(
            TavrinoColors::white40()));
    // The cap keeps lines readable on a wide window, and the alignment centres the text inside
    // each label.
    for (ElidedLabel* label : { title, subtitle, description }) {
        label->setAlignment(Qt::AlignHCenter);
        label->setMaximumWidth(contentWidth);
    }
    outer->addWidget(title, 0, Qt::AlignHCenter);
    outer->addSpacing(12);
    outer->addWidget(subtitle, 0, Qt::AlignHCenter);
    outer->addSpacing(20);
    outer->addWidget(description, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return page;
}
} // namespace

// A preference that was never written counts as not completed. The body awaits nothing, so the
// answer is ready without a suspension.
QCoro::Task<bool> isOnboardingComplete()
{
    co_return PreferencesStore::shared()->getBool(completeKey).value_or(false);
}

QStringList OnboardingScreen::pageTitles()
{
    QStringList titles;
    for (const OnboardingPageData& data : pages())
        titles.append(data.title);
    return titles;
}

OnboardingScreen::OnboardingScreen(std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent)
    , _onComplete(std::move(onComplete))
    , _skip(new QPushButton(QStringLiteral("Skip")))
    , _pager(new Pager)
    , _marks(new PageMarks(pageCount))
    , _button(new MainButton)
{
    setObjectName(QStringLiteral("onboardingScreen"));
    // The palette colour is painted only because autoFillBackground is on; a plain child widget
    // otherwise lets its parent show through.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, TavrinoColors::pageBackground());
    setPalette(background);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 16, 24, 32);
    outer->setSpacing(0);

    // The top row keeps its 36 pixels when "Skip" is hidden on the last page.
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    _skip->setProperty("variant", QStringLiteral("text"));
    _skip->setCursor(Qt::PointingHandCursor);
    _skip->setFixedHeight(36);
    const TextStyle skipStyle = ThemeTextStyle::textCaption().withWeight(500);
    _skip->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: %2px; font-weight: %3; }"
                       "QPushButton:hover { color: %4; }")
            .arg(TavrinoTheme::css(TavrinoColors::white40()))
            .arg(skipStyle.pixelSize)
            .arg(skipStyle.weight)
            .arg(TavrinoTheme::css(TavrinoColors::white70())));
    QSizePolicy keepSpace = _skip->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    _skip->setSizePolicy(keepSpace);
    top->addWidget(_skip);
    outer->addLayout(top);

    // The order of adding gives each page its index in the pager.
    for (const OnboardingPageData& data : pages())
        _pager->addPage(buildPage(data));
    outer->addWidget(_pager, 1);
    outer->addSpacing(16);
    outer->addWidget(_marks, 0, Qt::AlignHCenter);
    outer->addSpacing(32);
    _button->setMaximumWidth(contentWidth);
    outer->addWidget(_button);
    // With an alignment the layout gives the button its hinted width instead of the whole row: 480
    // pixels where there is room, less in a narrower window.
    outer->setAlignment(_button, Qt::AlignHCenter);
    _button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(_skip, &QPushButton::clicked, this, &OnboardingScreen::skipOnboarding);
    connect(_button, &QAbstractButton::clicked, this, &OnboardingScreen::nextPage);
    connect(_pager, &Pager::pageChanged, this, &OnboardingScreen::setCurrentPage);
    // Adding pages emits no signal, so the look of the first page is set by hand.
    setCurrentPage(0);
}

QAbstractButton* OnboardingScreen::mainButton() const { return _button; }

// Follows the pager and does not move it; calling this alone would leave the visible page behind.
// The marks and the button are set even when the page is unchanged, but the signal goes out only
// on a real change.
void OnboardingScreen::setCurrentPage(int page)
{
    const bool changed = page != _currentPage;
    _currentPage = page;
    const bool last = page >= pageCount - 1;
    _skip->setVisible(!last);
    _button->setFinal(last);
    _marks->setCurrent(page);
    if (changed)
        Q_EMIT currentPageChanged(page);
}

// Counts from the page nearest to the pager's present offset, so taps during a move behave by
// position: at 0.4 of the way from page 0 a second tap still aims at page 1, at 0.6 it aims at
// page 2.
void OnboardingScreen::nextPage()
{
    if (_currentPage >= pageCount - 1) {
        completeOnboarding();
        return;
    }
    _pager->animateTo(_pager->nearestPage() + 1);
}

void OnboardingScreen::skipOnboarding() { completeOnboarding(); }

// The flag is stored before the callback runs, so the owner is told only after the write has gone
// through without an exception.
void OnboardingScreen::completeOnboarding()
{
    try {
        PreferencesStore::shared()->setBool(completeKey, true);
    } catch (...) {
        // The page stays; a later tap tries again.
        reportUncaughtError(std::current_exception());
        return;
    }
    // The root view may remove this page from inside the callback; nothing follows it.
    if (_onComplete)
        _onComplete();
}

// --- Pager

Pager::Pager(QWidget* parent)
    : QWidget(parent)
    , _move(new QVariantAnimation(this))
{
    // Pages beside the visible one lie outside the pager on purpose.
    setProperty("clipsChildren", true);
    _move->setEasingCurve(QEasingCurve::InOutQuad);
    // The animation moves the pages through the same setOffset() as a drag, so page changes are
    // reported the same way for both.
    connect(_move, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setOffset(value.toDouble()); });
}

// Reparenting hides a widget, so it needs an explicit show(), made after layoutPages() has put the
// page in place. The pager owns the page from here on.
void Pager::addPage(QWidget* page)
{
    page->setParent(this);
    _pages.append(page);
    layoutPages();
    page->show();
}

// The guard avoids a division by zero and a clamp without a valid range. With a width of 400, an
// offset of 250 is 0.625 pages and rounds to page 1; exactly half a page also rounds up.
int Pager::nearestPage() const
{
    if (width() <= 0 || _pages.isEmpty())
        return 0;
    return std::clamp(int(std::lround(_offset / width())), 0, count() - 1);
}

// Out-of-range pages are pulled to the nearest end, which lets callers ask for one past the last.
// The pager must hold at least one page for that range to exist.
void Pager::animateTo(int page)
{
    page = std::clamp(page, 0, count() - 1);
    // A move still running would go on writing its own offsets over the new one.
    _move->stop();
    const double target = double(page) * width();
    const int duration = UiTiming::scaled(moveMs);
    if (duration == 0 || width() <= 0) {
        setOffset(target);
        // Without a width the offset says nothing; report the requested page directly.
        if (width() <= 0 && page != _reported) {
            // Remembering the page also lets resizeEvent() place it once the pager gets a width.
            _reported = page;
            Q_EMIT pageChanged(page);
        }
        return;
    }
    // Starts at the present offset, so a move that follows a drag or an interrupted move continues
    // without a jump.
    _move->setStartValue(_offset);
    _move->setEndValue(target);
    _move->setDuration(duration);
    _move->start();
}

// Common path for drags and animations. The signal fires when the offset crosses the middle
// between two pages, not when the move ends, and _reported keeps it to one signal per change.
void Pager::setOffset(double offset)
{
    _offset = offset;
    layoutPages();
    if (width() <= 0)
        return;
    const int nearest = nearestPage();
    if (nearest != _reported) {
        _reported = nearest;
        Q_EMIT pageChanged(nearest);
    }
}

// Places the pages side by side and shifts them by the offset: with a width of 400 and an offset
// of 100, page 0 starts at -100 and page 1 at 300.
void Pager::layoutPages()
{
    for (int index = 0; index < _pages.size(); ++index)
        _pages.at(index)->setGeometry(
            int(std::lround(index * width() - _offset)), 0, width(), height());
}

void Pager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The running move aims at an offset worked out from the old width, so it is dropped; the
    // pager then rests on the page last reported, even if the move was heading further.
    if (_move->state() == QAbstractAnimation::Running)
        _move->stop();
    // Offsets are pixels and depend on the width: page 2 lies at 800 when the pager is 400 wide
    // and at 1000 when it is 500.
    _offset = double(_reported) * width();
    layoutPages();
}

void Pager::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Stops the pages under the pointer, so a drag can take hold of them in the middle of a move.
    _move->stop();
    _dragging = true;
    _dragStartX = event->position().x();
    _dragStartOffset = _offset;
    event->accept();
}

void Pager::mouseMoveEvent(QMouseEvent* event)
{
    if (!_dragging)
        return QWidget::mouseMoveEvent(event);
    const double limit = double(std::max(0, count() - 1)) * width();
    // Measured from where the drag began, not from the last event, so rounding does not add up.
    // Moving the pointer left raises the offset: from offset 0, going from x 300 to 100 gives 200.
    // The clamp stops the drag at the first and last page.
    setOffset(std::clamp(_dragStartOffset - (event->position().x() - _dragStartX), 0.0, limit));
    // Kept for mouseReleaseEvent(), which takes its speed from the last move to the release.
    _lastMoveX = event->position().x();
    _lastMoveTime = event->timestamp();
    event->accept();
}

void Pager::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_dragging)
        return QWidget::mouseReleaseEvent(event);
    _dragging = false;
    // A fling (a quick last movement) carries half a page further; a slow drag settles on the
    // page nearest to the middle.
    double page = _offset / std::max(1, width());
    // Unsigned, so it would wrap if the release were stamped earlier than the move. The comparison
    // below rules that out, along with a zero that would divide.
    const quint64 elapsed = event->timestamp() - _lastMoveTime;
    if (_lastMoveTime > 0 && event->timestamp() > _lastMoveTime && elapsed < 100) {
        // Leftward speed is negative and leads to the next page. With a width of 400 and an offset
        // of 100 the page is 0.25; a release 10 pixels further left after 10 ms is -1000 pixels
        // per second, making it 0.75, which rounds to page 1 instead of 0.
        const double velocity = (event->position().x() - _lastMoveX) * 1000.0 / double(elapsed);
        if (std::abs(velocity) > flingVelocity)
            page += velocity < 0 ? 0.5 : -0.5;
    }
    // Cleared so that a later press and release without a move cannot reuse an old time as a
    // fling.
    _lastMoveTime = 0;
    // Also needed without any movement, because the press may have stopped a move between two
    // pages. A fling beyond either end is caught by the clamp in animateTo().
    animateTo(int(std::lround(page)));
    event->accept();
}

// --- PageMarks

PageMarks::PageMarks(int count, QWidget* parent)
    : QWidget(parent)
    , _count(count)
    , _animation(new QVariantAnimation(this))
{
    // The animation runs over a share from 0 to 1; markWidth() and paintEvent() turn it into
    // widths and colours.
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _progress = value.toDouble();
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Setting the same index again returns early, so it neither restarts the animation nor loses the
// previous mark.
void PageMarks::setCurrent(int index)
{
    if (index == _current)
        return;
    _previous = _current;
    _current = index;
    _animation->stop();
    const int duration = UiTiming::scaled(moveMs);
    if (duration == 0) {
        // No animation runs in this case, so the end state is set by hand.
        _progress = 1.0;
        update();
        return;
    }
    _progress = 0.0;
    _animation->setDuration(duration);
    _animation->start();
}

// Blends from the width under _previous to the width under _current. At a progress of 0.25 the old
// mark has shrunk from 24 to 20 and the new one has grown from 8 to 12, so their sum stays 32.
double PageMarks::markWidth(int index) const
{
    const auto target = [this](int i, int current) { return i == current ? 24.0 : 8.0; };
    return target(index, _previous)
        + (target(index, _current) - target(index, _previous)) * _progress;
}

// One wide mark, the remaining narrow ones and the gaps between them; four marks need 24 + 24 + 24
// = 72 pixels. The sum holds during a move too, so the fixed size fits throughout.
QSize PageMarks::sizeHint() const { return QSize(24 + (_count - 1) * 8 + (_count - 1) * 8, 8); }

void PageMarks::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    double total = 0;
    for (int index = 0; index < _count; ++index)
        total += markWidth(index);
    total += (_count - 1) * 8;
    double x = (width() - total) / 2.0;
    for (int index = 0; index < _count; ++index) {
        // The colour follows the same progress as the width. The current mark is tested first,
        // which settles the case where previous and current are the same index.
        const double share
            = index == _current ? _progress : (index == _previous ? 1.0 - _progress : 0.0);
        painter.setBrush(
            TavrinoColors::mix(TavrinoColors::white20(), TavrinoColors::accent(), share));
        const double w = markWidth(index);
        painter.drawRoundedRect(QRectF(x, 0, w, 8), 4, 4);
        x += w + 8;
    }
}

// --- MainButton

MainButton::MainButton(QWidget* parent)
    : QAbstractButton(parent)
{
    paintsOwnFocusRing(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint when the pointer enters or leaves; paintEvent() reads underMouse() and
    // would otherwise show an old hover state.
    setAttribute(Qt::WA_Hover);
    setText(QStringLiteral("Continue"));
    auto* glow = new QGraphicsDropShadowEffect(this);
    glow->setColor(TavrinoColors::withAlpha(TavrinoColors::accent(), 40));
    glow->setOffset(0, 4);
    glow->setBlurRadius(16);
    // Off until setFinal() turns it on for the last page. The widget owns the effect once it is
    // set.
    glow->setEnabled(false);
    setGraphicsEffect(glow);
}

// Relies on the effect installed by the constructor: removing it there would leave a null pointer
// here.
void MainButton::setFinal(bool isFinal)
{
    _final = isFinal;
    setText(isFinal ? QStringLiteral("Get Started") : QStringLiteral("Continue"));
    graphicsEffect()->setEnabled(isFinal);
    update();
}

QSize MainButton::sizeHint() const { return QSize(contentWidth, 52); }

void MainButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1 pixel outline on pixel centres, so it is drawn sharp and
    // stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    const TextStyle label = ThemeTextStyle::textCaption().withSize(16).withWeight(700);
    // Each branch ends by setting the pen that the text is drawn with at the end, so the label's
    // colour depends on that order.
    if (_final) {
        painter.fillPath(path, TavrinoColors::accentGradient());
        if (isDown())
            painter.fillPath(path, TavrinoColors::withAlpha(TavrinoColors::black(), 30));
        painter.setPen(TavrinoColors::white());
    } else {
        painter.fillPath(path, TavrinoColors::darkButtonFill());
        if (underMouse() || isDown())
            painter.fillPath(
                path, TavrinoColors::withAlpha(TavrinoColors::accent(), isDown() ? 24 : 12));
        painter.setPen(QPen(TavrinoColors::withAlpha(TavrinoColors::accent(), 60), 1));
        painter.drawPath(path);
        painter.setPen(TavrinoColors::accent());
    }
    if (showsFocusRing(this)) {
        // Saving and restoring brings back the text pen. The ring sits 2 pixels inside the box,
        // and its radius drops from 12 to 10 to run parallel to the edge.
        painter.save();
        painter.setPen(QPen(TavrinoColors::withAlpha(TavrinoColors::white(), 90), 1));
        painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), 10, 10);
        painter.restore();
    }
    painter.setFont(label.font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
