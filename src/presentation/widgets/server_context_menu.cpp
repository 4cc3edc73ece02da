/*
 * Builds the context menu of a server and the dialog that edits its private note. The menu path
 * turns flags into a list of entries, opens a popup from their labels and icons, and maps the
 * chosen index back through that same list to one of the caller's callbacks. The dialog path is a
 * coroutine that puts the editor in an overlay and waits for its buttons to close it. Both the
 * paste rule and the dialog's cap measure text in grapheme clusters, so an emoji made of several
 * code units counts once and is not split.
 */
#include "presentation/widgets/server_context_menu.h"

#include "presentation/kit/dialog_buttons.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/popup_list.h"
#include "presentation/kit/thin_scroll_bar.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/glyph_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QColor lightGrey = QColor::fromRgba(0xFFBDBDBD);

// The length of the first `maxClusters` grapheme clusters, in UTF-16 units.
qsizetype clusterPrefixLength(const QString& text, int maxClusters)
{
    // A cap of zero or less needs its own exit, because the loop tests for equality after counting
    // up from one and would otherwise run through to the full length.
    if (maxClusters <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int clusters = 0;
    qsizetype position = 0;
    // Each step lands on the end of the next cluster, and -1 means the text has run out. For "a",
    // a two-unit emoji and "b" with a cap of 2, the boundaries are 1 and 3, so 3 is returned.
    while ((position = finder.toNextBoundary()) >= 0) {
        if (++clusters == maxClusters)
            return position;
    }
    // Fewer clusters than the cap, or an empty text: the whole length is the prefix.
    return text.size();
}

// The note field: typing stops at the cap and a paste is cut to the room that is left.
class NoteField : public QPlainTextEdit {
public:
    NoteField(int maxClusters, QWidget* parent = nullptr)
        : QPlainTextEdit(parent)
        , _max(maxClusters)
    {
        useThinScrollBars(this);
    }

protected:
    // Replaces the base class insertion, so what goes in is plain text, cut to fit. A source
    // without text leaves the field and its selection as they were.
    void insertFromMimeData(const QMimeData* source) override
    {
        if (!source || !source->hasText())
            return;
        QTextCursor cursor = textCursor();
        QString rest = toPlainText();
        // The insertion replaces the selection, so the selected clusters count as free room. With
        // a cap of 500, 498 clusters in the field and 3 of them selected, 495 remain and the room
        // is 5.
        rest.remove(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
        const int room = std::max(0, _max - graphemeClusterCount(rest));
        cursor.insertText(capGraphemeClusters(source->text(), room));
        // textCursor() hands out a copy, so the cursor, now behind the inserted text, has to be
        // set back on the field.
        setTextCursor(cursor);
    }

private:
    int _max;
};

} // namespace

QString serverContextActionName(ServerContextAction action)
{
    // Indexed by the enum's numeric value, so the order here must match the declaration of
    // ServerContextAction. A new action needs its name at the same place, or the lookup gives a
    // wrong name or reads past the end.
    static const char* const names[]
        = { "openDetail", "favorite", "blacklist", "note", "removeNote", "pin", "rent" };
    return QStringLiteral("ServerContextAction.") + QLatin1String(names[int(action)]);
}

// The list's length depends on the flags: seven entries for a server with a note that is not
// rented, five for a rented one without a note. A row's index is therefore not its enum value;
// without a note, pin sits at index 4 while its enum value is 5.
QList<ServerContextEntry> serverContextEntries(const ServerContextMenuInput& in)
{
    QList<ServerContextEntry> entries;
    entries.append({ ServerContextAction::openDetail, QStringLiteral("Open details"),
        QStringLiteral("external-link"), lightGrey });
    entries.append({ ServerContextAction::favorite,
        in.isFavorite ? QStringLiteral("Remove from watchlist")
                      : QStringLiteral("Add to watchlist"),
        in.isFavorite ? QStringLiteral("heart-filled") : QStringLiteral("heart"),
        in.isFavorite ? TavrinoColors::accentRed() : lightGrey });
    entries.append({ ServerContextAction::blacklist,
        in.isBlacklisted ? QStringLiteral("Remove from blacklist")
                         : QStringLiteral("Add to blacklist"),
        in.isBlacklisted ? QStringLiteral("ban-filled") : QStringLiteral("ban"),
        in.isBlacklisted ? TavrinoColors::error() : lightGrey });
    entries.append({ ServerContextAction::note,
        in.hasNote ? QStringLiteral("Edit note") : QStringLiteral("Add note"),
        in.hasNote ? QStringLiteral("sticky-note-filled") : QStringLiteral("sticky-note"),
        in.hasNote ? TavrinoColors::accent() : lightGrey });
    if (in.hasNote)
        entries.append({ ServerContextAction::removeNote, QStringLiteral("Remove note"),
            QStringLiteral("trash-2"), TavrinoColors::error() });
    entries.append({ ServerContextAction::pin,
        in.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to top"),
        in.isPinned ? QStringLiteral("pin-filled") : QStringLiteral("pin"),
        in.isPinned ? TavrinoColors::accent() : lightGrey });
    if (!in.rented)
        entries.append({ ServerContextAction::rent, QStringLiteral("Rent (Quick deploy)"),
            QStringLiteral("rocket"), TavrinoColors::accent() });
    return entries;
}

PopupList* showServerContextMenu(QWidget* context, QPoint position, ServerContextMenuInput input)
{
    if (!context || !context->window())
        return nullptr;
    // Built before `input` is moved into the handler below. Labels and icons are appended in step
    // with this list, so a popup index is also an index into it.
    const QList<ServerContextEntry> entries = serverContextEntries(input);
    QStringList labels;
    PopupListOptions options;
    options.at = context->mapFromGlobal(position);
    for (const ServerContextEntry& entry : entries) {
        labels.append(entry.label);
        options.icons.append(TavrinoIcons::icon(entry.icon, entry.color, 16));
    }
    PopupList* menu = PopupList::open(context, labels, -1, std::move(options));
    menu->setObjectName(QStringLiteral("serverContextMenu"));
    // The entry runs a turn after the menu closed, never from inside it.
    const QPointer<QWidget> owner(context);
    // With `context` as the receiver, the connection ends when that widget is destroyed. The
    // handler keeps its own copies of the entries and callbacks, so it needs nothing from this
    // call's stack once the function has returned.
    QObject::connect(menu, &PopupList::chosen, context,
        [owner, action = entries, input = std::move(input)](int index) {
            std::function<void()> run;
            switch (action.at(index).action) {
            case ServerContextAction::openDetail:
                run = input.onOpenDetail;
                break;
            case ServerContextAction::favorite:
                run = input.onFavorite;
                break;
            case ServerContextAction::blacklist:
                run = input.onBlacklist;
                break;
            // Both note entries run onEditNote; the input has no separate callback for removal.
            case ServerContextAction::note:
            case ServerContextAction::removeNote:
                run = input.onEditNote;
                break;
            case ServerContextAction::pin:
                run = input.onPin;
                break;
            case ServerContextAction::rent:
                run = input.onRent;
                break;
            }
            // An unset callback is skipped here, as calling an empty std::function would throw.
            // Passing the owner to the timer also drops the call if the widget dies before the
            // next turn of the event loop.
            if (run && owner)
                QTimer::singleShot(0, owner, std::move(run));
        });
    return menu;
}

// Counts the boundaries after the start, so an empty text gives 0. It uses the same kind of finder
// as clusterPrefixLength, which keeps the count and the cut in agreement.
int graphemeClusterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int clusters = 0;
    while (finder.toNextBoundary() >= 0)
        ++clusters;
    return clusters;
}

QString capGraphemeClusters(const QString& text, int maxClusters)
{
    return text.left(clusterPrefixLength(text, maxClusters));
}

// Order matters here: the field gets its text before textChanged is connected, and the counter
// exists before enforceCap first runs, since that method writes to both. Widgets created without a
// parent become children of the dialog once their layout belongs to it.
ServerNoteDialog::ServerNoteDialog(qint64 serverId, QString currentNote, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ServerNoteDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* title = new QHBoxLayout;
    title->setSpacing(10);
    title->addWidget(
        new GlyphView(QStringLiteral("sticky-note-filled"), TavrinoColors::accent(), 18));
    auto* titleText = new QLabel(QStringLiteral("Note · Server #") + QString::number(serverId));
    titleText->setTextFormat(Qt::PlainText);
    ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()).apply(titleText);
    title->addWidget(titleText, 1);
    column->addLayout(title);

    _field = new NoteField(maxClusters);
    _field->setObjectName(QStringLiteral("noteField"));
    _field->setPlaceholderText(QStringLiteral("Private note (only you can see it)…"));
    _field->setPlainText(capGraphemeClusters(currentNote, maxClusters));
    // The theme's field look, so the note shows the same focus edge as a one-line field.
    _field->setProperty("variant", QStringLiteral("field"));
    // The field's border and padding, and the document's own margin, around the lines.
    constexpr int fieldChrome = 2 * (1 + 14 + 4);
    const int line = _field->fontMetrics().lineSpacing();
    _field->setMinimumHeight(line * 3 + fieldChrome);
    _field->setMaximumHeight(line * 5 + fieldChrome);
    column->addWidget(_field);
    _counter = new QLabel;
    _counter->setAlignment(Qt::AlignRight);
    ThemeTextStyle::textSmall().withColor(TavrinoColors::white40()).apply(_counter);
    column->addWidget(_counter);
    connect(_field, &QPlainTextEdit::textChanged, this, [this] { enforceCap(); });
    // The initial text was set before the connection, so the counter needs this first call to show
    // anything.
    enforceCap();

    auto* buttons = new QHBoxLayout;
    // A note of nothing but whitespace counts as absent; `_delete` then stays null, and users of
    // deleteButton() must check for that.
    if (!currentNote.trimmed().isEmpty()) {
        _delete = new QPushButton(QStringLiteral("Delete"));
        _delete->setObjectName(QStringLiteral("noteDelete"));
        _delete->setProperty("variant", QStringLiteral("text"));
        _delete->setIcon(TavrinoIcons::icon(QStringLiteral("trash-2"), TavrinoColors::error(), 16));
        _delete->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                                   .arg(TavrinoTheme::css(TavrinoColors::error())));
        connect(_delete, &QPushButton::clicked, this, [this] {
            // The overlay is looked up at the click, because the dialog is built before it is
            // placed in one. An empty string is still an answer, unlike a dismissal, and tells the
            // caller to delete the note.
            if (OverlayDialog* dialog = OverlayDialog::of(this))
                dialog->closeWith(QString());
        });
        buttons->addWidget(_delete);
    }
    buttons->addStretch(1);
    _cancel = secondaryButton(QStringLiteral("Cancel"));
    _cancel->setObjectName(QStringLiteral("noteCancel"));
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (OverlayDialog* dialog = OverlayDialog::of(this))
            dialog->dismiss();
    });
    _save = new QPushButton(QStringLiteral("Save"));
    _save->setObjectName(QStringLiteral("noteSave"));
    _save->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                       " border-radius: 10px; padding: 8px 20px; font-weight: 600; }")
            .arg(TavrinoTheme::css(TavrinoColors::accent())));
    connect(_save, &QPushButton::clicked, this, [this] {
        // The text goes back untrimmed. Saving an emptied field gives the same answer as Delete.
        if (OverlayDialog* dialog = OverlayDialog::of(this))
            dialog->closeWith(_field->toPlainText());
    });
    buttons->addWidget(_cancel);
    buttons->addWidget(_save);
    column->addLayout(buttons);
}

// Runs after each change of the field's text, and once from the constructor, to hold the cap and
// refresh the counter.
void ServerNoteDialog::enforceCap()
{
    const QString text = _field->toPlainText();
    const int count = graphemeClusterCount(text);
    if (count > maxClusters) {
        // Anything that got past the paste rule (input methods, drops) is cut at the end.
        const QSignalBlocker block(_field);
        _field->setPlainText(capGraphemeClusters(text, maxClusters));
        // Replacing the whole text puts the cursor at the start, so it is moved back to where
        // typing can go on.
        _field->moveCursor(QTextCursor::End);
    }
    // `count` was taken before the cut, hence the minimum: 503 clusters are cut to 500 and shown
    // as "500/500".
    _counter->setText(
        QString::number(std::min(count, int(maxClusters))) + u'/' + QString::number(maxClusters));
}

QCoro::Task<std::optional<QString>> showServerNoteDialog(
    QWidget* context, QString currentNote, qint64 serverId)
{
    auto* content = new ServerNoteDialog(serverId, std::move(currentNote));
    OverlayDialogOptions options;
    options.maxWidth = 460;
    options.cornerRadius = 16;
    options.background = TavrinoColors::raised();
    OverlayDialog* dialog = OverlayDialog::open(context, content, options);
    // Focus is set once the editor is inside the opened overlay, and the cursor goes to the end so
    // that typing continues the existing note.
    content->field()->setFocus();
    content->field()->moveCursor(QTextCursor::End);
    BottomSheetAwaiter awaiter = dialog->result();
    // The coroutine is suspended here until the dialog closes. Neither `context` nor `content` is
    // used afterwards, so they need not outlive the wait.
    const std::optional<QVariant> answer = co_await awaiter;
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}
