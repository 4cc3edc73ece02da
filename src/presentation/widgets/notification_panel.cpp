/*
 * Lists the order notifications in a scrolling column, or a placeholder when there are none. The
 * panel keeps a copy of the service's list, replaces it whenever the stream delivers a new one,
 * and render() then rebuilds the rows from scratch. User actions go the other way: a tile click,
 * "Mark all read" and "Clear all" only call the service and change nothing in the panel directly.
 * What is on screen therefore follows the last list received.
 */
#include "presentation/widgets/notification_panel.h"

#include "platform/app_exception.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/icon_tile.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// The switch has no default, so a compiler can warn when a new type is not handled; info and
// values outside the enum fall through to the faint white at the end.
QColor colorOf(NotificationType type)
{
    switch (type) {
    case NotificationType::orderDeployed:
        return TavrinoColors::success();
    case NotificationType::orderFailed:
        return TavrinoColors::error();
    case NotificationType::orderCompleted:
        return TavrinoColors::info();
    case NotificationType::orderPaused:
        return TavrinoColors::warning();
    case NotificationType::info:
        break;
    }
    return TavrinoColors::white40();
}

// Built like colorOf(), with the info glyph as the fallback; a new type needs a case in both.
QString glyphOf(NotificationType type)
{
    switch (type) {
    case NotificationType::orderDeployed:
        return QStringLiteral("circle-check");
    case NotificationType::orderFailed:
        return QStringLiteral("circle-alert");
    case NotificationType::orderCompleted:
        return QStringLiteral("square-check");
    case NotificationType::orderPaused:
        return QStringLiteral("circle-pause");
    case NotificationType::info:
        break;
    }
    return QStringLiteral("info");
}

QWidget* panelDivider()
{
    auto* line = new QWidget;
    line->setFixedHeight(1);
    // A plain QWidget paints no background of its own, so without this the palette colour would
    // not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, TavrinoColors::white10());
    line->setPalette(palette);
    return line;
}

QLabel* tileText(const QString& text, const TextStyle& style)
{
    auto* label = new QLabel;
    style.apply(label);
    // Its own style rule: inside the tile a palette colour alone did not hold (the age showed
    // white).
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(TavrinoTheme::css(style.color)));
    // QLabel guesses rich text by default; plain text shows a title with tags in it literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // Lets clicks through to the tile underneath, which is the actual button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// One note: its type's icon, the title (bold with an accent dot while unread), two lines of the
// message and its age; a click runs the action.
class NotificationTile : public QAbstractButton {
public:
    // Builds the row once from the note and keeps only the unread flag and the title label for
    // painting. A changed note is shown by a new tile, not by updating this one.
    NotificationTile(const AppNotification& note, std::function<void()> action)
        : _unread(!note.isRead)
    {
        setObjectName(QStringLiteral("notificationTile"));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(note.title);
        setAccessibleDescription(note.message);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(20, 12, 20, 12);
        row->setSpacing(12);
        const QColor color = colorOf(note.type);
        auto* icon = new IconTile(IconTile::Shape::RoundedSquare, 36, glyphOf(note.type), 18);
        icon->setTint(TavrinoColors::withAlpha(color, 38), TavrinoColors::withAlpha(color, 38));
        icon->setGlyphBrush(color);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon, 0, Qt::AlignTop);

        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        _title = tileText(note.title,
            ThemeTextStyle::textB3()
                .withSize(14)
                .withWeight(_unread ? 700 : 500)
                .withColor(TavrinoColors::white()));
        _title->setObjectName(QStringLiteral("notificationTitle"));
        titleRow->addWidget(_title);
        // The unread dot is painted, not a widget, so the layout has to be told to keep room for
        // it beside the title.
        titleRow->addSpacing(_unread ? 10 : 0);
        titleRow->addStretch(1);
        column->addLayout(titleRow);
        auto* message
            = new ElidedLabel(note.message, ThemeTextStyle::textCaption().withSize(13), 2);
        message->setObjectName(QStringLiteral("notificationMessage"));
        message->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(message);
        // Worked out when the tile is built, so the age stands still until the next render().
        auto* age = tileText(NotificationPanel::_formatTime(note.timestamp),
            ThemeTextStyle::textSmall().withSize(11).withColor(TavrinoColors::white40()));
        age->setObjectName(QStringLiteral("notificationAge"));
        column->addWidget(age);
        row->addLayout(column, 1);
        // With the tile as context the connection ends when the tile is destroyed, and the action
        // goes with it.
        connect(this, &QAbstractButton::clicked, this, std::move(action));
    }

protected:
    // QAbstractButton draws nothing itself, so the whole background is done here: the unread tint
    // first, then the dot, and the hover tint over both. The child labels are painted afterwards.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (_unread) {
            painter.fillRect(rect(), TavrinoColors::withAlpha(TavrinoColors::accent(), 8));
            // The title label is a child of the tile, so its geometry is already in tile
            // coordinates. If its right edge is at 167, the dot is centred at 175 and reaches from
            // 171.5 to 178.5.
            const QRect title = _title->geometry();
            painter.setPen(Qt::NoPen);
            painter.setBrush(TavrinoColors::accent());
            painter.drawEllipse(QPointF(title.right() + 8, title.center().y() + 1), 3.5, 3.5);
        }
        if (underMouse())
            painter.fillRect(rect(), TavrinoColors::white5());
    }

private:
    bool _unread;
    QLabel* _title = nullptr;
};

} // namespace

// Builds the header, the list and the placeholder before asking the service for anything, because
// render() uses all of them and checks none for null.
NotificationPanel::NotificationPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NotificationPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 4, 12, 12);
    header->setSpacing(10);
    auto* bell = new QLabel;
    bell->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("bell"), TavrinoColors::accent(), 22, devicePixelRatioF()));
    header->addWidget(bell);
    header->addWidget(tileText(QStringLiteral("Notifications"),
        ThemeTextStyle::textB2().withWeight(700).withColor(TavrinoColors::white())));
    header->addStretch(1);
    _markAllRead = new QPushButton(QStringLiteral("Mark all read"));
    _markAllRead->setObjectName(QStringLiteral("markAllRead"));
    _markAllRead->setFlat(true);
    _markAllRead->setCursor(Qt::PointingHandCursor);
    _markAllRead->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                       " font-weight: 600; padding: 6px 8px; }")
            .arg(TavrinoColors::accent().name()));
    // The panel is the context object, so the connection does not outlive it, although the lambda
    // captures nothing.
    connect(_markAllRead, &QPushButton::clicked, this,
        [] { NotificationService::instance().markAllAsRead(); });
    header->addWidget(_markAllRead);
    _clearAll = new QToolButton;
    _clearAll->setObjectName(QStringLiteral("clearAll"));
    _clearAll->setToolTip(QStringLiteral("Clear all"));
    _clearAll->setAccessibleName(QStringLiteral("Clear all"));
    _clearAll->setIcon(TavrinoIcons::icon(QStringLiteral("trash-2"), TavrinoColors::white60(), 18));
    _clearAll->setIconSize(QSize(18, 18));
    _clearAll->setAutoRaise(true);
    _clearAll->setCursor(Qt::PointingHandCursor);
    connect(
        _clearAll, &QToolButton::clicked, this, [] { NotificationService::instance().clearAll(); });
    header->addWidget(_clearAll);
    layout->addLayout(header);
    layout->addWidget(panelDivider());

    _listHost = new QWidget;
    _listHost->setObjectName(QStringLiteral("notificationList"));
    _list = new QVBoxLayout(_listHost);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(0);
    _scroll = new QScrollArea;
    useThinScrollBars(_scroll);
    _scroll->setFrameShape(QFrame::NoFrame);
    // Makes the host follow the viewport's width, so the tiles fill the row and no sideways
    // scrolling is needed for them.
    _scroll->setWidgetResizable(true);
    _scroll->setWidget(_listHost);
    // The host is matched by its object name, so renaming "notificationList" above would bring its
    // own background back. The tiles are not matched by this rule.
    _scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QWidget#notificationList { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(_scroll, 1);

    // Has the same stretch as the scroll area and takes its place: render() shows one of the two,
    // never both.
    _empty = new QWidget;
    _empty->setObjectName(QStringLiteral("notificationsEmpty"));
    auto* emptyColumn = new QVBoxLayout(_empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    auto* crossed = new QLabel;
    crossed->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("bell-off"), TavrinoColors::white20(), 48, devicePixelRatioF()));
    crossed->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(crossed);
    auto* none = tileText(QStringLiteral("No notifications"),
        ThemeTextStyle::textB3().withSize(16).withWeight(600).withColor(TavrinoColors::white60()));
    none->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(none);
    auto* hint = tileText(QStringLiteral("Order status changes will appear here"),
        ThemeTextStyle::textCaption().withColor(TavrinoColors::white40()));
    hint->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(hint);
    emptyColumn->addStretch(1);
    layout->addWidget(_empty, 1);

    // Read first, then listen: the stream carries only later lists.
    NotificationService& service = NotificationService::instance();
    _notifications = service.notifications();
    connect(&service, &NotificationService::notificationStream, this,
        [this](const QList<AppNotification>& notes) {
            _notifications = notes;
            render();
        });
    render();
}

// Picks the tiles by object name, since the layout also holds dividers and a stretch. Three notes
// make 3 tiles, 2 dividers and 1 stretch, so 6 items, of which 3 are returned; the stretch has no
// widget, hence the null check.
QList<QWidget*> NotificationPanel::tiles() const
{
    QList<QWidget*> result;
    for (int index = 0; index < _list->count(); ++index) {
        QWidget* widget = _list->itemAt(index)->widget();
        if (widget && widget->objectName() == u"notificationTile")
            result.append(widget);
    }
    return result;
}

void NotificationPanel::render()
{
    const bool anyUnread = std::any_of(_notifications.cbegin(), _notifications.cend(),
        [](const AppNotification& note) { return !note.isRead; });
    // "Mark all read" needs at least one unread note, while "Clear all" stays as long as there is
    // any note, read or not.
    _markAllRead->setVisible(anyUnread);
    _clearAll->setVisible(!_notifications.isEmpty());
    _scroll->setVisible(!_notifications.isEmpty());
    _empty->setVisible(_notifications.isEmpty());

    // Empties the layout from the front, the closing stretch included, which would otherwise pile
    // up with every render. takeAt() hands the item over, and deleting it does not delete its
    // widget, so both are dealt with separately.
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later: the clicked tile is still inside its own signal.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (qsizetype index = 0; index < _notifications.size(); ++index) {
        // Dividers go between notes only, so the first tile has none above it.
        if (index > 0)
            _list->addWidget(panelDivider());
        // Copied into the action because _notifications may be replaced while the tile still
        // exists; a reference into the list could then dangle.
        const QString id = _notifications.at(index).id;
        _list->addWidget(new NotificationTile(_notifications.at(index), [id] {
            // The action runs inside a Qt signal, and exceptions must not travel through signal
            // delivery, so it is caught here.
            try {
                NotificationService::instance().markAsRead(id);
            } catch (const AppException&) {
                // Cleared meanwhile; the next list redraws the panel.
            }
        }));
    }
    // Takes up the spare height, so a few tiles stay at the top instead of being spread over the
    // viewport.
    _list->addStretch(1);
}

// Supplies the current time; the overload below takes it as a parameter, so its result depends on
// its arguments alone.
QString NotificationPanel::_formatTime(const QDateTime& timestamp)
{
    return _formatTime(timestamp, QDateTime::currentDateTime());
}

QString NotificationPanel::_formatTime(const QDateTime& timestamp, const QDateTime& now)
{
    // Negative for a timestamp ahead of now, and 0 when either time is invalid; both come out as
    // "Just now".
    const qint64 seconds = timestamp.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("Just now");
    // Each unit is rounded down: 119 seconds give "1m ago", 3599 give "59m ago" and 86399 give
    // "23h ago". The tests have to run from the smallest limit up, since each one relies on the
    // earlier ones having failed.
    if (seconds < 3600)
        return QString::number(seconds / 60) + u"m ago";
    if (seconds < 86400)
        return QString::number(seconds / 3600) + u"h ago";
    // The last relative value is "6d ago", at 604799 seconds; from 604800, exactly seven days, the
    // date is shown instead.
    if (seconds < 7 * 86400)
        return QString::number(seconds / 86400) + u"d ago";
    return timestamp.toString(QStringLiteral("dd.MM.yyyy"));
}
