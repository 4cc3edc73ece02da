/*
 * Builds a page with a fixed header above a scrolling column of three cards, and the cards
 * themselves. A click on a card starts a detached coroutine that hands a link to the browser or
 * the mail client. If that fails, the page reports it in a snack bar, and for mail it first copies
 * the address to the clipboard. The page can be popped while a coroutine waits, so the coroutines
 * watch it through a QPointer before touching it again. The cards paint their own background,
 * hover tint, ripple and border beneath their child labels.
 */
#include "presentation/pages/support_screen.h"

#include "core/utils/safe_launch.h"
#include "platform/async.h"
#include "platform/service_hosts.h"
#include "platform/ui/navigator.h"
#include "platform/ui/ui_timing.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/snack_bar.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/glyph_view.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace support_detail;

namespace {
// The live-chat site of the service and its id there, fixed at build time.
const QString liveChatBase = QStringLiteral("https://chat.mexal.example/chat/");
const QString liveChatSiteId = QStringLiteral("5c2f0a8e-7d41-4b6a-9e3f-1a2b3c4d5e6f");
const QString mailSubject = QStringLiteral("MEXAL support request");
// Widest the text column gets, in logical pixels; eventFilter() turns any further width into right
// margin.
constexpr int contentMaxWidth = 640;
constexpr int rippleMs = 450;

} // namespace

// Builds the contacts from the constants above and the service's hosts. The site id goes through
// QUrlQuery, which adds the question mark and does the escaping, so the base must carry no query
// of its own: setQuery() would replace it.
SupportContacts SupportContacts::defaults()
{
    QUrl chat(liveChatBase);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("website_id"), liveChatSiteId);
    chat.setQuery(query);
    return SupportContacts { chat.toString(),
        ServiceHosts::webUrl(QStringLiteral("/support")).toString(),
        QStringLiteral("support@") + ServiceHosts::buildWebDomain() };
}

QUrl SupportScreen::mailLink(const QString& address)
{
    QUrl mail;
    // The address goes in as the path, not as a host, so the link has no slashes after the scheme.
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(address);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), mailSubject);
    mail.setQuery(query);
    return mail;
}

SupportScreen::SupportScreen(QWidget* parent)
    : SupportScreen(SupportContacts::defaults(), parent)
{
}

// Builds the whole page once. The contacts are stored before the cards are made, since the mail
// card shows the address and the click handlers read the links from the member when they run.
SupportScreen::SupportScreen(SupportContacts contacts, QWidget* parent)
    : QWidget(parent)
    , _contacts(std::move(contacts))
{
    setObjectName(QStringLiteral("supportScreen"));
    setAutoFillBackground(true);
    QPalette background = palette();
    // With auto-fill on, the widget paints its background from the palette's Window colour, so no
    // style sheet is needed here that the children would inherit.
    background.setColor(QPalette::Window, TavrinoColors::pageBackground());
    setPalette(background);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(_buildHeader());

    auto* scroll = new QScrollArea;
    useThinScrollBars(scroll);
    // Both this pointer and _contentLayout are used by eventFilter(), so they have to be set
    // before the filter is installed further down.
    _scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    _contentLayout = column;
    // Starting margins; the right one is worked out again on each resize of the viewport.
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(0);

    column->addWidget(
        new ElidedLabel(QStringLiteral("How can we help?"), ThemeTextStyle::textH4().withSize(22)));
    column->addSpacing(8);
    column->addWidget(new ElidedLabel(
        QStringLiteral("Chat with our support team or send us an email. We usually reply within a "
                       "few hours."),
        ThemeTextStyle::textSmall().withSize(13).withLineHeight(1.5).withColor(
            TavrinoColors::white60())));
    column->addSpacing(24);

    auto* chat
        = new SupportOptionCard(QStringLiteral("message-circle"), QStringLiteral("Live chat"),
            QStringLiteral("Open the MEXAL support chat in your browser."));
    auto* page
        = new SupportOptionCard(QStringLiteral("circle-help"), QStringLiteral("Support page"),
            QStringLiteral("Documentation and troubleshooting on ") + ServiceHosts::webDomain()
                + QLatin1Char('.'));
    auto* mail = new SupportOptionCard(
        QStringLiteral("mail"), QStringLiteral("Email us"), _contacts.email);
    // The list has the order of the cards on the page, and cards() hands it out in that order.
    _cards = { chat, page, mail };
    for (SupportOptionCard* card : _cards) {
        column->addWidget(card);
        column->addSpacing(12);
    }
    // Takes up the spare height, so the cards stay together at the top of a tall window.
    column->addStretch(1);
    // The coroutine receives its own copy of the link and runs detached, so the click handler
    // returns at once.
    connect(chat, &QAbstractButton::clicked, this,
        [this] { runDetached(_openWeb(_contacts.liveChatLink)); });
    connect(page, &QAbstractButton::clicked, this,
        [this] { runDetached(_openWeb(_contacts.supportPageLink)); });
    connect(mail, &QAbstractButton::clicked, this, [this] { runDetached(_emailUs()); });

    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    // The viewport is watched rather than the page because its width already leaves out a scroll
    // bar that takes up room.
    scroll->viewport()->installEventFilter(this);

    // No back control of its own: Escape goes back.
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(back, &QShortcut::activated, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    });
}

bool SupportScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The right margin takes what the 20 on the left and the 640 of the column leave over. A
    // viewport 1000 wide gets a margin of 340 and a column of 640; one 600 wide would give -60, so
    // the margin stays at 20 and the column is 560.
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize) {
        // In a wide window the column keeps a readable width, at the left.
        const int right = std::max(20, _scroll->viewport()->width() - 20 - contentMaxWidth);
        _contentLayout->setContentsMargins(20, 24, right, 24);
    }
    // The event is passed on and not swallowed, so the scroll area still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

QWidget* SupportScreen::_buildHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("supportHeader"));
    // A plain QWidget paints a style sheet background only with this attribute. The sheet selects
    // by object name, so the labels inside do not pick up the colour or the border.
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#supportHeader { background-color: %1;"
                                         " border-bottom: 1px solid %2; }")
                              .arg(TavrinoTheme::css(TavrinoColors::bar()),
                                  TavrinoTheme::css(TavrinoColors::white10())));
    header->setFixedHeight(56);
    auto* row = new QHBoxLayout(header);
    // The one pixel at the bottom keeps the row off the border line.
    row->setContentsMargins(20, 0, 20, 1);
    row->setSpacing(10);
    row->addWidget(
        new GlyphView(QStringLiteral("headset"), TavrinoColors::accent(), 18), 0, Qt::AlignVCenter);
    row->addWidget(
        new ElidedLabel(QStringLiteral("Support"),
            ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::white()), 1),
        1, Qt::AlignVCenter);
    return header;
}

// Takes the link by value: the coroutine outlives the click that started it, and a reference could
// dangle across the wait.
QCoro::Task<> SupportScreen::_openWeb(QString link)
{
    const QPointer<SupportScreen> self = this;
    const bool opened = co_await safeLaunchUrl(std::move(link));
    // If the page was left during the wait there is nowhere to show the message, and the failure
    // passes silently.
    if (!opened && self)
        self->_toast(QStringLiteral("Could not open the link in your browser."));
}

// Tries the injected launcher if one is set, otherwise the desktop's handler. A false result and
// an exception both lead to the clipboard fallback.
QCoro::Task<> SupportScreen::_emailUs()
{
    const QPointer<SupportScreen> self = this;
    // Address and launcher are copied into the coroutine before the wait, because the members go
    // away with the page.
    const QString address = _contacts.email;
    const QUrl mail = mailLink(address);
    // Mail links do not pass the safe opener, which admits web links only.
    const MailLauncher launcher = _mailLauncher;
    bool opened = false;
    try {
        if (launcher)
            opened = co_await launcher(mail);
        else
            opened = QDesktopServices::openUrl(mail);
    } catch (...) {
        // A launcher that throws counts as one that found no mail client, so the user still gets
        // the address.
        opened = false;
    }
    // When the page has gone, the clipboard is left alone as well: its content would change with
    // no message to explain it.
    if (opened || !self)
        co_return;
    QGuiApplication::clipboard()->setText(address);
    // Setting the clipboard emits a change signal whose slots may run before this line, so the
    // page is checked once more.
    if (self)
        self->_toast(QStringLiteral("No mail app found. Email copied to clipboard."));
}

void SupportScreen::_toast(const QString& message) { showSnackBar(this, message); }

// ---------------------------------------------------------------------------------------------
// Card

SupportOptionCard::SupportOptionCard(
    const QString& glyph, const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent)
    , _title(new ElidedLabel(title,
          ThemeTextStyle::textCaption().withWeight(600).withColor(TavrinoColors::white()), 2))
    , _subtitle(new ElidedLabel(subtitle,
          ThemeTextStyle::textSmall().withSize(12).withColor(TavrinoColors::white60()), 3))
    , _ripple(new QVariantAnimation(this))
{
    // The button's own text is set but not drawn, since paintEvent() replaces the button's
    // painting; the visible title is the label.
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    // Not Fixed: a fixed height would cap the card at its one-line hint.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    auto* tile = new QWidget;
    tile->setObjectName(QStringLiteral("optionTile"));
    tile->setAttribute(Qt::WA_StyledBackground);
    // Lets presses on the tile and the glyph inside it go straight to the card, which then shows
    // its pressed state and ripple.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    tile->setStyleSheet(
        QStringLiteral("#optionTile { background-color: %1; border-radius: 12px; }")
            .arg(TavrinoTheme::css(TavrinoColors::withAlpha(TavrinoColors::accent(), 25))));
    tile->setFixedSize(44, 44);
    auto* tileLayout = new QVBoxLayout(tile);
    // 12 on both sides of a 44 tile leaves exactly the 20 the glyph needs.
    tileLayout->setContentsMargins(12, 12, 12, 12);
    tileLayout->addWidget(new GlyphView(glyph, TavrinoColors::accent(), 20));
    row->addWidget(tile, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(_title);
    column->addWidget(_subtitle);
    for (QWidget* label : { static_cast<QWidget*>(_title), static_cast<QWidget*>(_subtitle) })
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addLayout(column, 1);
    row->addWidget(new GlyphView(QStringLiteral("chevron-right"), TavrinoColors::white40(), 20), 0,
        Qt::AlignVCenter);

    // The animated value is the ripple's progress from 0 to 1; paintEvent() derives both radius
    // and fading from it.
    _ripple->setStartValue(0.0);
    _ripple->setEndValue(1.0);
    connect(_ripple, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The animation is no longer running by now, so this repaint draws the card without ink.
    connect(_ripple, &QVariantAnimation::finished, this, [this] { update(); });
}

QString SupportOptionCard::title() const { return _title->text(); }
QString SupportOptionCard::subtitle() const { return _subtitle->text(); }

QSize SupportOptionCard::sizeHint() const
{
    const QSize hint = layout()->sizeHint();
    // The height is taken for the hinted width and not from the layout's plain hint, so it matches
    // the lines the texts need at that width.
    return QSize(hint.width(), heightForWidth(hint.width()));
}

QSize SupportOptionCard::minimumSizeHint() const
{
    // The width is the layout's minimum, but the height is the one for a card 4000 wide, where the
    // texts need the fewest lines.
    const QSize minimum = layout()->minimumSize();
    // Layouts ask for the height at the real width; the minimum must not exceed it.
    return QSize(minimum.width(), heightForWidth(4000));
}

int SupportOptionCard::heightForWidth(int width) const
{
    // The result includes the layout's padding of 16 above and below.
    return layout()->totalHeightForWidth(width);
}

void SupportOptionCard::mousePressEvent(QMouseEvent* event)
{
    // The base class goes first, so the button is down and will click on release even if no ripple
    // follows.
    QAbstractButton::mousePressEvent(event);
    _rippleCentre = event->position();
    const int duration = UiTiming::scaled(rippleMs);
    // With a scaled duration of zero there is no ripple at all; the pressed tint still shows.
    if (duration == 0)
        return;
    // start() does nothing on a running animation. Stopping first makes a second quick press begin
    // again from 0 at the new point.
    _ripple->stop();
    _ripple->setDuration(duration);
    _ripple->start();
}

void SupportOptionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the one pixel border on whole pixels; on the bare rectangle
    // half of the line would fall outside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 16, 16);
    painter.fillPath(shape, TavrinoColors::cardFill());
    // Pressed wins over hovered: the two tints are alternatives and do not add up.
    if (underMouse() || isDown())
        painter.fillPath(shape, isDown() ? TavrinoColors::white10() : TavrinoColors::white5());
    if (_ripple->state() == QAbstractAnimation::Running) {
        const double t = _ripple->currentValue().toDouble();
        // The diagonal is the longest distance within the card, so the ink covers it from wherever
        // it was pressed. A card of 240 by 70 has a reach of 250; at half time the circle has a
        // radius of 125 and half its starting opacity.
        const double reach = std::hypot(width(), height());
        QColor ink = TavrinoColors::white10();
        ink.setAlphaF(ink.alphaF() * float(1.0 - t));
        // The clip keeps the ink within the rounded corners. It must be undone before the border
        // is drawn, since the outer half of that line lies outside the clip path.
        painter.save();
        painter.setClipPath(shape);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(_rippleCentre, reach * t, reach * t);
        painter.restore();
    }
    painter.setPen(QPen(TavrinoColors::white10(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}
