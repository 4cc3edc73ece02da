/*
 * Lists the message inbox as tappable tiles and opens the thread behind a tile. The controller
 * holds the loading flag, the error and the entries; its changed signal leads to render(), which
 * picks one of three stacked pages and rebuilds the rows from scratch. Loading starts on the first
 * show, and again from Refresh, from the error page or when an opened thread closes with its
 * changed flag set. Tiles keep no link to the controller: they are built from one entry and
 * replaced as a whole.
 */
#include "presentation/pages/messages_screen.h"

#include "infrastructure/repositories/messages_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/navigator.h"
#include "presentation/controllers/messages_controller.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/pages/message_page_parts.h"
#include "presentation/pages/message_thread_screen.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/error_state_widget.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using message_pages::headerButton;

// One inbox entry; the whole tile opens the thread.
class ConversationTile : public QFrame {
public:
    // Reads the entry once while building. Nothing updates the labels later, so new data has to
    // come as a new tile.
    ConversationTile(const Conversation& entry, std::function<void()> onTap)
        : _onTap(std::move(onTap))
    {
        // The style sheet below selects by this name, which keeps the fill and the border off the
        // child labels.
        setObjectName(QStringLiteral("conversationTile"));
        setCursor(Qt::PointingHandCursor);
        const QColor fill
            = entry.unreadCount > 0 ? TavrinoColors::white5() : QColor(Qt::transparent);
        // HexArgb writes the alpha into the colour text. Plain name() drops it, and the
        // transparent fill of a tile without unread messages would turn solid black.
        setStyleSheet(
            QStringLiteral("#conversationTile { background: %1; border: none; "
                           "border-bottom: 1px solid %2; border-radius: 8px; }")
                .arg(fill.name(QColor::HexArgb), TavrinoColors::white10().name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        auto* first = new QHBoxLayout;
        auto* title = new ElidedLabel;
        title->setObjectName(QStringLiteral("tileTitle"));
        title->setTextStyle(ThemeTextStyle::textB3().withWeight(QFont::Bold));
        title->setText(messageOrderTitle(entry.orderId, entry.serverId));
        first->addWidget(title, 1);
        auto* badge
            = new QLabel(entry.isEnded ? QStringLiteral("Closed") : QStringLiteral("Active"));
        badge->setObjectName(QStringLiteral("tileBadge"));
        ThemeTextStyle::textSmall()
            .withColor(entry.isEnded ? TavrinoColors::white40() : TavrinoColors::success())
            .apply(badge);
        first->addWidget(badge);
        text->addLayout(first);
        auto* preview = new ElidedLabel;
        preview->setObjectName(QStringLiteral("tilePreview"));
        if (entry.lastMessage) {
            // A role other than hoster is labelled Renter.
            const QString role = entry.lastMessage->senderRole == MessageRole::hoster
                ? QStringLiteral("Hoster")
                : QStringLiteral("Renter");
            preview->setTextStyle(ThemeTextStyle::textCaption());
            preview->setText(role + QStringLiteral(": ") + entry.lastMessage->text);
        } else {
            preview->setTextStyle(
                ThemeTextStyle::textCaption().withColor(TavrinoColors::white40()).withItalic(true));
            preview->setText(QStringLiteral("No messages yet"));
        }
        text->addWidget(preview);
        row->addLayout(text, 1);
        auto* side = new QVBoxLayout;
        side->setSpacing(4);
        if (entry.lastMessage) {
            // Worked out against the clock while the tile is built, so the age stands still until
            // the next render().
            auto* age = new QLabel(
                relativeMessageTime(entry.lastMessage->createdAt, QDateTime::currentDateTime()));
            age->setObjectName(QStringLiteral("tileAge"));
            ThemeTextStyle::textSmall().apply(age);
            side->addWidget(age, 0, Qt::AlignRight);
        }
        if (entry.unreadCount > 0) {
            auto* pill = new QLabel(QString::number(entry.unreadCount));
            pill->setObjectName(QStringLiteral("tileUnread"));
            pill->setAlignment(Qt::AlignCenter);
            pill->setMinimumWidth(22);
            pill->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 9px; "
                                               "padding: 1px 6px; font-weight: 600;")
                                    .arg(TavrinoColors::accent().name()));
            side->addWidget(pill, 0, Qt::AlignRight);
        }
        // Takes up the spare height, so the age and the pill stay at the top.
        side->addStretch(1);
        row->addLayout(side);
    }

protected:
    // The tap counts on release inside the tile, so dragging off it before letting go cancels.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            _onTap();
    }

private:
    // Called without a check, so it must not be empty.
    std::function<void()> _onTap;
};

// Members are initialised in the header's order: the controller reads _dio and _rows is installed
// on _list, so _dio and _list must stay declared before them. With a null client the controller is
// handed a null repository.
MessagesScreen::MessagesScreen(std::shared_ptr<DioClient> dio, QWidget* parent)
    : QWidget(parent)
    , _dio(std::move(dio))
    , _controller(
          new MessagesController(_dio ? std::make_shared<MessagesRepository>(_dio) : nullptr, this))
    , _back(headerButton(QStringLiteral("arrow-left"), QStringLiteral("Back"), "back"))
    , _refresh(headerButton(QStringLiteral("refresh-cw"), QStringLiteral("Refresh"), "refresh"))
    , _body(new QStackedWidget)
    , _list(new QWidget)
    , _rows(new QVBoxLayout(_list))
{
    QVBoxLayout* column = message_pages::pageColumn(this);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    bar->addWidget(_back);
    auto* forum = new QLabel;
    forum->setPixmap(TavrinoIcons::pixmap(
        QStringLiteral("messages-square"), TavrinoColors::accent(), 22, devicePixelRatioF()));
    bar->addWidget(forum);
    auto* heading = new QLabel(QStringLiteral("Messages"));
    ThemeTextStyle::textB1().apply(heading);
    bar->addWidget(heading, 1);
    bar->addWidget(_refresh);
    column->addLayout(bar);

    // The order of adding fixes the indexes render() uses: 0 spinner, 1 error, 2 list.
    _body->addWidget(message_pages::spinnerPage());
    _body->addWidget(new ErrorStateWidget(QStringLiteral("Failed to load messages"),
        QStringLiteral("Could not load messages."),
        [this] { runDetached(_controller->_loadData()); }));
    auto* scroll = new QScrollArea;
    useThinScrollBars(scroll);
    scroll->setObjectName(QStringLiteral("inboxList"));
    // Lets the list widget follow the viewport's width; without it the tiles would not stretch
    // with the window.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    _rows->setContentsMargins(0, 8, 0, 8);
    _rows->setSpacing(4);
    scroll->setWidget(_list);
    _body->addWidget(scroll);
    column->addWidget(_body, 1);

    // Outside a navigator there is nothing to pop, and the click does nothing.
    connect(_back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    });
    connect(
        _refresh, &QToolButton::clicked, this, [this] { runDetached(_controller->_loadData()); });
    connect(_controller, &MessagesController::changed, this, &MessagesScreen::render);
    // Shows the controller's starting state, since no changed signal has arrived yet.
    render();
}

MessagesScreen::~MessagesScreen() = default;

// A page can be shown many times; _started limits the automatic load to the first.
void MessagesScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    // Set before the load starts, so another show event during it cannot start a second one.
    _started = true;
    runDetached(_controller->_loadData());
}

void MessagesScreen::render()
{
    // Loading is tested before the error, so a retry shows the spinner even if an old error is
    // still set. Both early returns leave the old rows in place behind the other page.
    if (_controller->isLoading()) {
        _body->setCurrentIndex(0);
        return;
    }
    if (_controller->error()) {
        _body->setCurrentIndex(1);
        return;
    }
    _body->setCurrentIndex(2);
    // takeAt() only detaches the item, so widget and item are deleted here; spacers have a null
    // widget, which delete ignores. The tiles go at once, so render() must not run from inside a
    // tile's own event handler.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<Conversation>& entries = _controller->entries();
    if (entries.isEmpty()) {
        _rows->addSpacing(80);
        _rows->addWidget(new EmptyStateWidget(
            { QStringLiteral("messages-square"), QStringLiteral("No conversations"),
                QStringLiteral("Messages about your active or recent orders will show up here."),
                {}, {}, {}, {} }));
    }
    // The lambda copies the entry, because the controller's list may be replaced while the tile
    // still exists.
    for (const Conversation& entry : entries)
        _rows->addWidget(new ConversationTile(entry, [this, entry] { _openThread(entry); }));
    // Keeps a short list at the top instead of spreading the tiles over the height.
    _rows->addStretch(1);
}

void MessagesScreen::_openThread(const Conversation& entry)
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    // Created only once a navigator is found, because the screen has no parent here and would
    // otherwise be left without an owner. The thread uses the same client as the inbox, null
    // included.
    auto* thread = new MessageThreadScreen(entry.orderId, entry.serverId, _dio);
    // Only a thread that changed something (read or sent) asks for a reload.
    connect(thread, &MessageThreadScreen::closed, this, [this](bool changed) {
        if (changed)
            runDetached(_controller->_loadData());
    });
    // Pushed after the connection is made, so an early close is not missed.
    navigator->push(thread);
}
