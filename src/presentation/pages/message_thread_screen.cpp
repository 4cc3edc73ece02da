/*
 * Shows one order's conversation with a header, the message list and a composer that offers
 * prepared templates instead of a free text field. The controller holds the state: its changed
 * signal leads to render, which picks the spinner, error or content page and then updates list and
 * composer. A click on a template ends in the controller's _send, directly from a chip or by way
 * of the picker sheet, and the controller can ask for placeholder values through the prompt set in
 * the constructor. Loading and polling start at the first show, polling pauses with the window,
 * and the destructor stops it.
 */
#include "presentation/pages/message_thread_screen.h"

#include "infrastructure/repositories/messages_repository_impl.h"
#include "platform/async.h"
#include "platform/ui/flow_layout.h"
#include "platform/ui/navigator.h"
#include "platform/ui/progress_ring.h"
#include "presentation/controllers/messages_controller.h"
#include "presentation/kit/bottom_sheet.h"
#include "presentation/kit/dialog_buttons.h"
#include "presentation/kit/elided_label.h"
#include "presentation/kit/glyph_label.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/plain_text.h"
#include "presentation/pages/message_list_view.h"
#include "presentation/pages/message_page_parts.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/empty_state_widget.h"
#include "presentation/widgets/error_state_widget.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A template as a quick chip; dimmed and inert while sending.
QPushButton* templateChip(const MessageTemplate& message, bool sending)
{
    QPushButton* chip = plainButton(message.text);
    chip->setObjectName(QStringLiteral("templateChip"));
    chip->setEnabled(!sending);
    chip->setCursor(Qt::PointingHandCursor);
    // name() writes #RRGGBB and drops the alpha, so the translucent colours are written with
    // HexArgb as #AARRGGBB, which style sheets understand.
    chip->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: 1px solid %2; border-radius: 14px; "
        "padding: 5px 12px; } QPushButton:disabled { color: %3; }")
                            .arg(TavrinoColors::cardFill().name(),
                                TavrinoColors::white20().name(QColor::HexArgb),
                                TavrinoColors::white40().name(QColor::HexArgb)));
    return chip;
}

} // namespace

// Builds the widgets once; later changes go through render. _composerRows is created on _composer,
// so _composer has to stay declared before it in the class, whatever the order in this list.
// Without a dio the controller gets a null repository.
MessageThreadScreen::MessageThreadScreen(
    qint64 orderId, std::optional<qint64> serverId, std::shared_ptr<DioClient> dio, QWidget* parent)
    : QWidget(parent)
    , _orderId(orderId)
    , _serverId(serverId)
    , _controller(new MessageThreadController(
          orderId, dio ? std::make_shared<MessagesRepository>(dio) : nullptr, this))
    , _back(
          message_pages::headerButton(QStringLiteral("arrow-left"), QStringLiteral("Back"), "back"))
    , _title(new ElidedLabel)
    , _badge(new QLabel)
    , _refresh(message_pages::headerButton(
          QStringLiteral("refresh-cw"), QStringLiteral("Refresh"), "refresh"))
    , _body(new QStackedWidget)
    , _messages(new QStackedWidget)
    , _list(new MessageListView)
    , _composer(new QWidget)
    , _composerRows(new QVBoxLayout(_composer))
{
    QVBoxLayout* column = message_pages::pageColumn(this);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    bar->addWidget(_back);
    _title->setObjectName(QStringLiteral("threadTitle"));
    _title->setTextStyle(ThemeTextStyle::textB1());
    _title->setText(messageOrderTitle(orderId, serverId));
    bar->addWidget(_title, 1);
    _badge->setObjectName(QStringLiteral("threadBadge"));
    _badge->hide();
    bar->addWidget(_badge);
    bar->addWidget(_refresh);
    column->addLayout(bar);

    // render selects these pages by index, so their order is fixed: 0 is the spinner, 1 the error
    // and 2 the content.
    _body->addWidget(message_pages::spinnerPage());
    _body->addWidget(new ErrorStateWidget(QStringLiteral("Failed to load messages"),
        QStringLiteral("Could not load messages."),
        [this] { runDetached(_controller->_loadData(false, false)); }));
    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 8, 0, 0);
    _list->setObjectName(QStringLiteral("messageList"));
    // renderMessages relies on the list being index 0 and the empty state index 1.
    _messages->addWidget(_list);
    auto* empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(0, 80, 0, 0);
    emptyColumn->addWidget(
        new EmptyStateWidget({ QStringLiteral("messages-square"), QStringLiteral("No messages yet"),
            QStringLiteral("Send the first message using a template below."), {}, {}, {}, {} }));
    emptyColumn->addStretch(1);
    _messages->addWidget(empty);
    contentColumn->addWidget(_messages, 1);
    _composer->setObjectName(QStringLiteral("composer"));
    _composerRows->setContentsMargins(0, 8, 0, 0);
    _composerRows->setSpacing(8);
    contentColumn->addWidget(_composer);
    _body->addWidget(content);
    column->addWidget(_body, 1);

    // Tells the controller how far the reader is from the newest message: a maximum of 1200 and a
    // value of 1150 give 50. There is no answer while the list is empty or hidden, which includes
    // the time when the spinner or error page covers it.
    _controller->setDistanceFromEnd([this]() -> std::optional<double> {
        const QScrollBar* bar = _list->verticalScrollBar();
        if (!_list->isVisible() || _list->rowCount() == 0)
            return std::nullopt;
        return double(bar->maximum() - bar->value());
    });
    QPointer<MessageThreadScreen> self(this);
    _controller->setPromptPlaceholders(
        [self](MessageTemplate message) -> QCoro::Task<std::optional<QMap<QString, QString>>> {
            // A prompt asked for after the screen is gone is answered with no values. The inner
            // coroutine captures nothing on purpose: its lambda object is destroyed as soon as the
            // task is returned, and captures would go with it.
            if (!self)
                return []() -> QCoro::Task<std::optional<QMap<QString, QString>>> {
                    co_return std::nullopt;
                }();
            return self->_promptPlaceholders(std::move(message));
        });
    connect(_back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->pop();
    });
    connect(_refresh, &QToolButton::clicked, this,
        [this] { runDetached(_controller->_loadData(true, false)); });
    connect(_controller, &MessageThreadController::changed, this, &MessageThreadScreen::render);
    connect(_controller, &MessageThreadController::scrollToBottom, this,
        &MessageThreadScreen::scrollToEnd);
    // The list changes its range again as later slices are laid out. While pinned, the view
    // follows each new maximum; otherwise the list's own position handling stands.
    connect(_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int end) {
        if (_pinToEnd)
            _list->verticalScrollBar()->setValue(end);
    });
    // Shows the controller's starting state, as no changed signal has come yet.
    render();
}

MessageThreadScreen::~MessageThreadScreen()
{
    // Set only when the screen sits inside another window, which may outlive it and would
    // otherwise keep the filter.
    if (_watchedWindow)
        _watchedWindow->removeEventFilter(this);
    _controller->_stopPolling();
    // The controller is still alive here, since child objects are deleted after this body.
    // Receivers get the signal in the middle of destruction and should use its argument, not the
    // screen.
    Q_EMIT closed(_controller->hasChanged());
}

QString MessageThreadScreen::titleText() const { return messageOrderTitle(_orderId, _serverId); }

void MessageThreadScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back to a screen that was hidden must not start a second load and poll.
    if (_started)
        return;
    _started = true;
    // Looked up at the first show rather than in the constructor, because the screen may be placed
    // into its final window in between. A screen that is its own window is not watched, and the
    // null pointer tells the destructor so.
    _watchedWindow = window();
    if (_watchedWindow != this)
        _watchedWindow->installEventFilter(this);
    else
        _watchedWindow = nullptr;
    runDetached(_controller->_loadData(false, true));
    _controller->_startPolling();
}

bool MessageThreadScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Minimised or hidden pauses the poll; shown again resumes it. Focus changes do not count.
    if (watched == _watchedWindow) {
        const auto* window = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::WindowStateChange:
            _controller->setActive(!window->isMinimized());
            break;
        case QEvent::Hide:
            _controller->setActive(false);
            break;
        case QEvent::Show:
            // A window can be shown in minimised state, and then the poll stays paused until the
            // state changes.
            if (!window->isMinimized())
                _controller->setActive(true);
            break;
        default:
            break;
        }
    }
    // The window's events are only observed here; passing them to the base class lets the window
    // handle them as usual.
    return QWidget::eventFilter(watched, event);
}

QString MessageThreadScreen::_formatExpiry(qint64 epochMs)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(epochMs);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Local time in English without a year, such as "Mar 4 3:05 PM".
    return english.toString(at.date(), QStringLiteral("MMM d")) + QLatin1Char(' ')
        + english.toString(at.time(), QStringLiteral("h:mm AP"));
}

void MessageThreadScreen::render()
{
    const MessageThreadController& state = *_controller;
    // Done before the early returns below, as is the badge, so the header stays current on the
    // spinner and error pages too.
    _refresh->setEnabled(!state.isLoadInFlight());
    if (const auto& thread = state.thread(); thread && _badgeEnded != thread->order.isEnded) {
        // A poll leaves the badge alone: a new font and palette would restyle it every time.
        const bool ended = thread->order.isEnded;
        _badgeEnded = ended;
        _badge->setText(ended ? QStringLiteral("Closed") : QStringLiteral("Active"));
        ThemeTextStyle::textSmall()
            .withColor(ended ? TavrinoColors::white40() : TavrinoColors::success())
            .apply(_badge);
        _badge->show();
    }
    // Loading goes before an error, and both leave the list and composer untouched, so these keep
    // their old contents until the content page is due again.
    if (state.isLoading()) {
        _body->setCurrentIndex(0);
        return;
    }
    if (state.loadError()) {
        _body->setCurrentIndex(1);
        return;
    }
    _body->setCurrentIndex(2);
    renderMessages();
    renderComposer();
}

void MessageThreadScreen::renderMessages()
{
    // Only messages that differ from those shown are laid out; a poll adds just the new ones.
    const QList<ChatMessage> messages
        = _controller->thread() ? _controller->thread()->messages : QList<ChatMessage>();
    _list->setMessages(messages);
    _messages->setCurrentIndex(messages.isEmpty() ? 1 : 0);
}

void MessageThreadScreen::renderComposer()
{
    // Rebuilt only when what it shows changed: a poll leaves it as it is.
    const MessageThreadController& current = *_controller;
    const ThreadOrderInfo info = current.thread() ? current.thread()->order : ThreadOrderInfo {};
    // Holds what the composer is built from, so anything new shown below has to go in here or it
    // will not appear until something else changes. The '!' tells an empty error text from no
    // error.
    QStringList key { QString::number(info.messagingEnabled), QString::number(info.isEnded),
        info.messagingDisabledAt ? QString::number(*info.messagingDisabledAt) : QString(),
        current.sendError() ? u'!' + *current.sendError() : QString(),
        QString::number(current.isSending()) };
    for (const TemplateCategory& category : current.categories()) {
        key << category.name;
        // The separator keeps placeholder lists apart that would otherwise join to the same text:
        // "a", "b" differs from "ab".
        for (const MessageTemplate& message : category.templates)
            key << message.id << message.text << message.placeholders.join(u'\x1f');
    }
    if (_composerKey && *_composerKey == key)
        return;
    _composerKey = key;
    // takeAt hands over the layout item but leaves its widget alive under the composer, so both
    // are deleted. A nested layout is emptied first for the same reason.
    while (QLayoutItem* item = _composerRows->takeAt(0)) {
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                delete child->widget();
                delete child;
            }
        }
        delete item->widget();
        delete item;
    }
    const MessageThreadController& state = *_controller;
    const ThreadOrderInfo order = state.thread() ? state.thread()->order : ThreadOrderInfo {};
    // With messaging off the notice is the whole composer: no chips and no earlier send error.
    if (!order.messagingEnabled) {
        auto* notice
            = wrappedPlainLabel(QStringLiteral("This order has ended. Messaging is disabled."));
        notice->setObjectName(QStringLiteral("messagingDisabled"));
        notice->setAlignment(Qt::AlignCenter);
        ThemeTextStyle::textCaption().apply(notice);
        _composerRows->addWidget(notice);
        return;
    }
    // The order has ended but messages are still accepted, so the deadline is shown above the
    // templates and the rest of the composer follows.
    if (order.isEnded && order.messagingDisabledAt) {
        auto* until = wrappedPlainLabel(QStringLiteral("Order ended. Messaging available until ")
            + _formatExpiry(*order.messagingDisabledAt) + QLatin1Char('.'));
        until->setObjectName(QStringLiteral("messagingUntil"));
        ThemeTextStyle::textCaption().withColor(TavrinoColors::warning()).apply(until);
        _composerRows->addWidget(until);
    }
    if (const auto& error = state.sendError()) {
        auto* box = wrappedPlainLabel(*error);
        box->setObjectName(QStringLiteral("sendError"));
        // HexArgb keeps the alpha of the tinted background; the error colour is used for both text
        // and border through %2.
        box->setStyleSheet(
            QStringLiteral("background: %1; color: %2; border: 1px solid %2; "
                           "border-radius: 8px; padding: 8px;")
                .arg(TavrinoColors::withAlpha(TavrinoColors::error(), 30).name(QColor::HexArgb),
                    TavrinoColors::error().name()));
        _composerRows->addWidget(box);
    }
    const ComposerTemplates split = splitTemplates(state.categories());
    // The check comes after the notices above, so a deadline or send error stays visible even
    // without templates.
    if (split.quick.isEmpty() && split.more.isEmpty()) {
        auto* none = wrappedPlainLabel(QStringLiteral("No message templates available."));
        none->setObjectName(QStringLiteral("noTemplates"));
        ThemeTextStyle::textCaption().withColor(TavrinoColors::white40()).apply(none);
        _composerRows->addWidget(none);
        return;
    }
    auto* chips = new QWidget;
    chips->setObjectName(QStringLiteral("quickChips"));
    auto* flow = new FlowLayout(chips, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const MessageTemplate& message : split.quick) {
        // Sending is part of the key, so the chips are rebuilt disabled when it starts and enabled
        // when it ends. That keeps a second click from sending again meanwhile.
        QPushButton* chip = templateChip(message, state.isSending());
        // The message is copied into the handler, because split is gone by the time the chip is
        // clicked.
        connect(chip, &QPushButton::clicked, this,
            [this, message] { runDetached(_controller->_send(message)); });
        flow->addWidget(chip);
    }
    if (!split.more.isEmpty()) {
        auto* more = new QPushButton(
            TavrinoIcons::icon(QStringLiteral("message-square"), TavrinoColors::white(), 16),
            QStringLiteral("More"));
        more->setObjectName(QStringLiteral("moreTemplates"));
        more->setEnabled(!state.isSending());
        more->setCursor(Qt::PointingHandCursor);
        more->setStyleSheet(QStringLiteral(
            "QPushButton { background: transparent; color: white; border: 1px solid %1; "
            "border-radius: 14px; padding: 5px 12px; }")
                                .arg(TavrinoColors::white40().name(QColor::HexArgb)));
        // A copy for the handler, which runs after split is gone; the list shares its data, so the
        // copy costs little.
        const QList<MessageTemplate> list = split.more;
        connect(more, &QPushButton::clicked, this,
            [this, list] { runDetached(_showTemplatePicker(list)); });
        flow->addWidget(more);
    }
    _composerRows->addWidget(chips);
}

void MessageThreadScreen::scrollToEnd()
{
    // The scroll range follows the new rows only once the area has laid them out, a turn or two
    // later: follow the range until then.
    _pinToEnd = true;
    QScrollBar* bar = _list->verticalScrollBar();
    bar->setValue(bar->maximum());
    QPointer<MessageThreadScreen> self(this);
    // After 100 ms the pin ends, so later slices or polls no longer pull a reader who has scrolled
    // up back to the end.
    QTimer::singleShot(100, this, [self] {
        if (self)
            self->_pinToEnd = false;
    });
}

// Asks for the placeholder values in a dialog and gives them back by name, or nothing when the
// dialog closes without them. The message is taken by value because it has to last while the
// coroutine waits.
QCoro::Task<std::optional<QMap<QString, QString>>> MessageThreadScreen::_promptPlaceholders(
    MessageTemplate message)
{
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("placeholderForm"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Fill in details"));
    ThemeTextStyle::textB1().withSize(20).apply(title);
    column->addWidget(title);
    auto* text = wrappedPlainLabel(message.text);
    ThemeTextStyle::textCaption().apply(text);
    column->addWidget(text);
    // A name given twice gets two fields holding one value.
    QMap<QString, QList<QLineEdit*>> fields;
    for (const QString& name : message.placeholders) {
        auto* label = wrappedPlainLabel(name);
        ThemeTextStyle::textSmall().apply(label);
        column->addWidget(label);
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("placeholderField"));
        field->setAccessibleName(name);
        column->addWidget(field);
        // Links the new field with the earlier ones of the same name, before it joins the list
        // itself. Three fields give 1 + 2 = 3 linked pairs, so typing in one reaches the other
        // two. textEdited fires for typing but not for setText, which keeps the two-way links from
        // looping.
        for (QLineEdit* twin : fields.value(name)) {
            connect(field, &QLineEdit::textEdited, twin, &QLineEdit::setText);
            connect(twin, &QLineEdit::textEdited, field, &QLineEdit::setText);
        }
        fields[name].append(field);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = secondaryButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* send = new QPushButton(QStringLiteral("Send"));
    send->setObjectName(QStringLiteral("send"));
    buttons->addWidget(cancel);
    buttons->addWidget(send);
    column->addLayout(buttons);
    OverlayDialog* dialog = OverlayDialog::open(this, form);
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    // The first field is enough, since its twins hold the same text, and a name is in the map only
    // once it has a field. A field left blank gives an empty string rather than a missing name.
    connect(send, &QPushButton::clicked, dialog, [dialog, fields] {
        QVariantMap values;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            values.insert(it.key(), it.value().first()->text().trimmed());
        dialog->closeWith(values);
    });
    // The screen may be closed while the dialog is open. What follows uses local values alone;
    // code added here that touches members would need a guard like the one in _showTemplatePicker.
    const std::optional<QVariant> result
        = co_await bottom_sheet_detail::awaitOutcome(dialog->result());
    // No result means the user backed out, which differs from a map whose values are empty.
    if (!result)
        co_return std::nullopt;
    QMap<QString, QString> values;
    const QVariantMap given = result->toMap();
    for (auto it = given.cbegin(); it != given.cend(); ++it)
        values.insert(it.key(), it.value().toString());
    co_return values;
}

// Lets the user pick one of the further templates in a bottom sheet and sends it. The list is
// taken by value, so the index that comes back still refers to the same entries after the wait.
QCoro::Task<void> MessageThreadScreen::_showTemplatePicker(QList<MessageTemplate> templates)
{
    QPointer<MessageThreadScreen> self(this);
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("templatePicker"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Message templates"));
    ThemeTextStyle::textB1().withSize(20).apply(title);
    column->addWidget(title);
    for (qsizetype i = 0; i < templates.size(); ++i) {
        QPushButton* row = plainButton(templates[i].text);
        row->setObjectName(QStringLiteral("templateRow"));
        row->setCursor(Qt::PointingHandCursor);
        // The text keeps clear of the edit symbol at the row's end.
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: %1; "
                                          "color: white; border: none; border-radius: 8px; "
                                          "padding: 10px 40px 10px 12px; }")
                               .arg(TavrinoColors::cardFill().name()));
        // A layout inside the button places the symbol over its right end. At size 16 with a
        // margin of 12 it takes 28 of the 40 pixels of padding, which leaves 12 between text and
        // symbol.
        auto* inside = new QHBoxLayout(row);
        inside->setContentsMargins(0, 0, 12, 0);
        inside->addStretch(1);
        QLabel* edit = glyphLabel(QStringLiteral("pencil"), TavrinoColors::white40(), 16);
        edit->setObjectName(QStringLiteral("templateEdit"));
        // Without this, a click on the symbol would land on the label instead of choosing the row.
        edit->setAttribute(Qt::WA_TransparentForMouseEvents);
        inside->addWidget(edit);
        const int index = int(i);
        connect(row, &QPushButton::clicked, row, [row, index] {
            // The sheet is created further down, after the rows, so it is looked up from the row
            // at the time of the click.
            if (BottomSheet* owner = BottomSheet::of(row))
                owner->closeWith(index);
        });
        column->addWidget(row);
    }
    BottomSheetOptions options;
    options.dragHandle = true;
    const std::optional<int> chosen = co_await showBottomSheet<int>(this, sheet, options);
    // The screen may have gone while the sheet was open, so self is tested before _controller is
    // touched. Closing the sheet without a choice ends here as well.
    if (!self || !chosen || *chosen < 0 || *chosen >= templates.size())
        co_return;
    // Takes the same way as a chip from here on, including the question for placeholder values if
    // the controller asks for them.
    co_await _controller->_send(templates[*chosen]);
}
