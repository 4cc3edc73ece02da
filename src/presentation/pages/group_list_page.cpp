/*
 * Shows one stored list of servers, the watchlist or the blacklist, as a table with an add dialog
 * and removal by right click. GroupListWords carries the key, title, glyph and accent that tell
 * the two apart, and the key also names the entry in the preferences. _loadData() reads that entry
 * into _items and the model, and render() then picks the table or the empty view. Changes go
 * through GroupListService on the same store, after which _loadData() reads it again. The methods
 * that wait for a dialog or the service are coroutines and check after each wait that the page
 * still exists.
 */
#include "presentation/pages/group_list_page.h"

#include "infrastructure/services/group_list_service.h"
#include "platform/async.h"
#include "platform/logging.h"
#include "platform/preferences_store.h"
#include "platform/service_registry.h"
#include "platform/ui/digits_line_edit.h"
#include "presentation/kit/dialog_buttons.h"
#include "presentation/kit/grid_config.h"
#include "presentation/kit/header_strip.h"
#include "presentation/kit/message_dialog.h"
#include "presentation/kit/overlay_dialog.h"
#include "presentation/kit/page_header.h"
#include "presentation/pages/account_key_parts.h"
#include "presentation/styles/tavrino_colors.h"
#include "presentation/styles/tavrino_icons.h"
#include "presentation/styles/tavrino_theme.h"
#include "presentation/styles/theme_text_style.h"
#include "presentation/widgets/empty_state_widget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// A missing key and a JSON null both become an empty cell. Other values go through
// json::textForm(), so an id need not be stored as a string.
QString cellText(const json::Object& item, const char* key)
{
    const json::Value* value = item.if_contains(key);
    if (!value || value->is_null())
        return QString();
    return json::textForm(*value);
}

QToolButton* groupHeaderButton(const QString& glyph, const QColor& color, const QString& tooltip)
{
    auto* button = new QToolButton;
    button->setIcon(TavrinoIcons::icon(glyph, color, 18));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tooltip);
    // The button has an icon and no text, so the tooltip doubles as the name that assistive tools
    // read.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The form of the add dialog. "Add" checks the form and asks to close only when it is valid.
class AddServerForm : public QWidget {
public:
    // The words are read only during construction and need not outlive it. The listed callback is
    // kept, because whether an id is a duplicate is asked at each press of Add.
    AddServerForm(const GroupListWords& words, std::function<bool(const QString&)> listed)
        : _listed(std::move(listed))
        , _duplicateText(QStringLiteral("Already in ") + words.key)
    {
        setObjectName(QStringLiteral("addServerForm"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 22, 24, 18);
        column->setSpacing(8);

        auto* title = new QLabel(QStringLiteral("Add to ") + words.title);
        title->setObjectName(QStringLiteral("dialogTitle"));
        ThemeTextStyle::textB3().withWeight(600).withColor(TavrinoColors::white()).apply(title);
        column->addWidget(title);
        column->addSpacing(8);

        column->addWidget(fieldLabel(QStringLiteral("Server ID")));
        _id = new DigitsLineEdit;
        _id->setObjectName(QStringLiteral("serverIdField"));
        _id->setPlaceholderText(QStringLiteral("Numeric ID, e.g. 12345"));
        column->addWidget(_id);
        _error = new QLabel;
        _error->setObjectName(QStringLiteral("serverIdError"));
        ThemeTextStyle::textSmall().withColor(TavrinoColors::error()).apply(_error);
        _error->hide();
        column->addWidget(_error);

        column->addSpacing(4);
        column->addWidget(fieldLabel(QStringLiteral("Reason (optional)")));
        _reason = new QLineEdit;
        _reason->setObjectName(QStringLiteral("reasonField"));
        column->addWidget(_reason);

        auto* actions = new QHBoxLayout;
        actions->setContentsMargins(0, 10, 0, 0);
        actions->addStretch(1);
        _cancel = secondaryButton(QStringLiteral("Cancel"));
        _add = new QPushButton(QStringLiteral("Add"));
        _add->setObjectName(QStringLiteral("addAction"));
        _add->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; }")
                                .arg(TavrinoTheme::css(words.accent)));
        _add->setProperty("variant", QStringLiteral("text"));
        actions->addWidget(_cancel);
        actions->addWidget(_add);
        column->addLayout(actions);
    }

    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* addButton() const { return _add; }
    QLineEdit* idField() const { return _id; }

    // The normalised id and trimmed reason, or none after showing why the form is refused.
    std::optional<QStringList> validate()
    {
        // The id is normalised first, so that the duplicate check and the stored value use the
        // same spelling whatever spaces were typed around it.
        const std::optional<QString> id = GroupListPage::normalisedId(_id->text());
        QString problem;
        if (!id)
            problem = QStringLiteral("Enter a positive numeric ID");
        else if (_listed(*id))
            problem = _duplicateText;
        // Text and visibility are set on each attempt, so a message from an earlier try disappears
        // once the form is valid.
        _error->setText(problem);
        _error->setVisible(!problem.isEmpty());
        if (!problem.isEmpty())
            return std::nullopt;
        // Reached only with a valid id, as a missing one has set a problem above. _showAddDialog()
        // expects exactly these two entries in this order, even when the reason is empty.
        return QStringList { *id, _reason->text().trimmed() };
    }

private:
    static QLabel* fieldLabel(const QString& text)
    {
        auto* label = new QLabel(text);
        ThemeTextStyle::textSmall().withColor(TavrinoColors::white60()).apply(label);
        return label;
    }

    std::function<bool(const QString&)> _listed;
    QString _duplicateText;
    DigitsLineEdit* _id;
    QLabel* _error;
    QLineEdit* _reason;
    QPushButton* _cancel;
    QPushButton* _add;
};

} // namespace

// --- GroupListWords

GroupListWords GroupListWords::watchlist()
{
    // The key is more than a word for the texts: the stored list is read under it and it decides
    // which service calls are used. Changing it would cut the page off from lists saved earlier.
    return { QStringLiteral("watchlist"), QStringLiteral("Watchlist"), QStringLiteral("bookmark"),
        TavrinoColors::success() };
}

GroupListWords GroupListWords::blacklist()
{
    return { QStringLiteral("blacklist"), QStringLiteral("Blacklist"), QStringLiteral("ban"),
        TavrinoColors::error() };
}

// --- GroupListTableModel

void GroupListTableModel::setItems(const QList<json::Object>& items)
{
    beginResetModel();
    _rows.clear();
    // The table keeps just the text of two members. An item without a rigId still gets a row, with
    // an empty first cell.
    for (const json::Object& item : items)
        _rows.append({ cellText(item, "rigId"), cellText(item, "reason") });
    endResetModel();
}

// An empty result stands for a row out of range as well as for an item without an id, so callers
// need a single test.
QString GroupListTableModel::rigIdAt(int row) const
{
    return row >= 0 && row < _rows.size() ? _rows.at(row).first : QString();
}

int GroupListTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

int GroupListTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant GroupListTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    // The tooltip repeats the cell's text, which helps when a long reason does not fit its column.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        const auto& row = _rows.at(index.row());
        return index.column() == 0 ? row.first : row.second;
    }
    return {};
}

QVariant GroupListTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Rig ID") : QStringLiteral("Reason");
}

// --- GroupListPage

GroupListPage::GroupListPage(
    GroupListWords words, std::shared_ptr<PreferencesStore> prefs, QWidget* parent)
    : QWidget(parent)
    , _words(std::move(words))
    , _prefs(std::move(prefs))
    , _model(new GroupListTableModel(this))
{
    // The store is taken from the argument, then from the registry, then from the shared instance.
    // _loadData() uses it without a check, so this has to be settled before the load below.
    if (!_prefs)
        _prefs = ServiceRegistry::instance().find<PreferencesStore>();
    if (!_prefs)
        _prefs = PreferencesStore::shared();
    setObjectName(_words.title + QStringLiteral("Page"));
    // The widgets must exist first, because _loadData() writes to the table, the count and the
    // stack.
    build();
    _loadData();
}

GroupListPage::~GroupListPage() = default;

// Gives one spelling for each id, or nothing when the text is refused. " 42 " becomes "42"; "-5"
// and "+5" fail at the first character, and "0" fails the test for at least 1.
std::optional<QString> GroupListPage::normalisedId(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty() || !trimmed.front().isDigit())
        return std::nullopt;
    const std::optional<qint64> id = json::parseDecimalInteger(QStringView(trimmed));
    if (!id || *id < 1)
        return std::nullopt;
    return QString::number(*id);
}

// Created at the first add, removal or duplicate check, on the same store the page reads from.
// Merely showing the list does not need it.
GroupListService& GroupListPage::service()
{
    if (!_groupListService)
        _groupListService = std::make_unique<GroupListService>(_prefs);
    return *_groupListService;
}

void GroupListPage::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new HeaderStrip;
    QHBoxLayout* row = page_header::row(header);
    row->addWidget(page_header::glyph(_words.glyph, _words.accent));
    row->addWidget(page_header::title(_words.title));
    _count = new QLabel;
    _count->setObjectName(QStringLiteral("countPill"));
    _count->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 1px 8px;"
                       " font-size: 12px; font-weight: 600; }")
            .arg(TavrinoTheme::css(_words.accent),
                TavrinoTheme::css(TavrinoColors::withAlpha(_words.accent, 40))));
    row->addWidget(_count);
    row->addStretch(1);
    _addButton = groupHeaderButton(
        QStringLiteral("plus"), _words.accent, QStringLiteral("Add to ") + _words.title);
    _refreshButton = groupHeaderButton(QStringLiteral("refresh-cw"), TavrinoColors::white70(),
        QStringLiteral("Refresh ") + _words.title);
    row->addWidget(_addButton);
    row->addWidget(_refreshButton);
    column->addWidget(header);

    // The table holder is added first and the empty view second; render() and showsTable() rely on
    // these indices, 0 and 1.
    _body = new QStackedWidget;
    _table = new QTableView;
    _table->setObjectName(QStringLiteral("groupListTable"));
    _table->setModel(_model);
    GridConfig grid = getPlutoGridConfig();
    grid.equalColumns = true;
    applyGridConfig(_table, grid);
    // Without this policy the table would not emit customContextMenuRequested, and removal could
    // not be reached.
    _table->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* tableHolder = new QWidget;
    auto* tableColumn = new QVBoxLayout(tableHolder);
    tableColumn->setContentsMargins(12, 12, 12, 12);
    tableColumn->addWidget(_table);
    _body->addWidget(tableHolder);

    EmptyStateWidget::Content empty;
    empty.icon = _words.glyph;
    empty.iconColor = _words.accent;
    empty.title = QStringLiteral("No servers in ") + _words.key;
    empty.subtitle = QStringLiteral("Use the + button above to add a server by its ID.");
    _empty = new EmptyStateWidget(std::move(empty));
    _body->addWidget(_empty);
    column->addWidget(_body, 1);

    // A slot cannot wait for a coroutine, so it runs detached; the bool it returns is of use to
    // callers that await it.
    connect(_addButton, &QToolButton::clicked, this, [this] { runDetached(_showAddDialog()); });
    connect(_refreshButton, &QToolButton::clicked, this, [this] { _loadData(); });
    connect(_table, &QTableView::customContextMenuRequested, this, &GroupListPage::onContextMenu);
}

// Rebuilds the page from the store, and an absent key counts as an empty list. Entries are JSON
// texts, one for each server. One that does not parse is logged and skipped, so a single bad entry
// cannot hide the others, and the store itself is not changed here.
void GroupListPage::_loadData()
{
    QList<json::Object> items;
    const QStringList stored = _prefs->getStringList(_words.key).value_or(QStringList());
    for (const QString& text : stored) {
        std::optional<json::Value> value = json::tryParse(text.toUtf8());
        if (!value) {
            Logger(QStringLiteral("GroupLists"))
                .fine(QStringLiteral("Dropped corrupt ") + _words.key + QStringLiteral(" entry."));
            continue;
        }
        // Valid JSON that is not an object, such as a bare number, is left out without a log line.
        if (json::Object* object = value->if_object())
            items.append(std::move(*object));
    }
    _items = std::move(items);
    _model->setItems(_items);
    // Row numbers may now belong to other servers, so no current cell or selection is carried over
    // from the earlier contents.
    _table->setCurrentIndex(QModelIndex());
    _table->clearSelection();
    render();
}

void GroupListPage::render()
{
    _count->setText(QString::number(_items.size()));
    _body->setCurrentIndex(_items.isEmpty() ? 1 : 0);
}

bool GroupListPage::showsTable() const { return _body->currentIndex() == 0; }

QString GroupListPage::countText() const { return _count->text(); }

// The position is in the viewport's coordinates, which is what indexAt() expects. No menu opens:
// the click leads straight to the question about removal. Empty space and rows without an id are
// ignored, as there would be nothing to remove by.
void GroupListPage::onContextMenu(const QPoint& position)
{
    const QModelIndex index = _table->indexAt(position);
    if (!index.isValid())
        return;
    const QString rigId = _model->rigIdAt(index.row());
    if (rigId.isEmpty())
        return;
    runDetached(_confirmRemove(rigId));
}

QCoro::Task<bool> GroupListPage::_showAddDialog()
{
    QPointer<GroupListPage> self(this);
    // Any key other than the watchlist's is handled as the blacklist, here and in
    // _confirmRemove().
    const bool watch = _words.key == GroupListWords::watchlist().key;
    // The form calls this while the dialog is open, when the page may already be gone, so it holds
    // a guarded pointer and then reports no duplicate.
    auto listed = [self, watch](const QString& id) {
        if (!self)
            return false;
        return watch ? self->service().isInWatchlist(id) : self->service().isInBlacklist(id);
    };
    auto* form = new AddServerForm(_words, listed);
    OverlayDialog* dialog = OverlayDialog::open(this, form);
    form->idField()->setFocus();
    connect(form->cancelButton(), &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    // closeWith() is called only with a valid form; otherwise the dialog stays open with the
    // reason shown by validate().
    connect(form->addButton(), &QPushButton::clicked, dialog, [dialog, form] {
        if (std::optional<QStringList> valid = form->validate())
            dialog->closeWith(*valid);
    });
    // Enter in the id field clicks the Add button, so it passes through the same check.
    connect(form->idField(), &QLineEdit::returnPressed, form->addButton(), &QPushButton::click);
    BottomSheetAwaiter awaiter = dialog->result();
    const std::optional<QVariant> answer = co_await awaiter;
    // No answer means the dialog was closed without Add. The page is tested as well, because it
    // may have been destroyed during the wait.
    if (!self || !answer)
        co_return false;
    const QStringList values = answer->toStringList();
    if (values.size() != 2)
        co_return false;
    QCoro::Task<bool> adding = watch ? service().addToWatchlist(values.at(0), values.at(1))
                                     : service().addToBlacklist(values.at(0), values.at(1));
    const bool added = co_await std::move(adding);
    // A refused add leaves the table as it is; after a successful one the list is read again from
    // the store instead of being patched in place.
    if (!self || !added)
        co_return false;
    _loadData();
    co_return true;
}

// The id is taken by value because it is needed again after the question has been answered, when
// the caller's string no longer exists.
QCoro::Task<bool> GroupListPage::_confirmRemove(QString rigId)
{
    QPointer<GroupListPage> self(this);
    QCoro::Task<bool> asking = askToConfirm(this, QStringLiteral("Remove from ") + _words.title,
        QStringLiteral("Remove server ") + rigId + QStringLiteral(" from ") + _words.key
            + QStringLiteral("?"),
        QStringLiteral("Remove"));
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return false;
    QCoro::Task<void> removing = _words.key == GroupListWords::watchlist().key
        ? service().removeFromWatchlist(rigId)
        : service().removeFromBlacklist(rigId);
    co_await std::move(removing);
    // The removal is a second wait, so the page is checked once more before _loadData() touches
    // its widgets. The result is true only when the removal was confirmed and the page has been
    // refreshed.
    if (!self)
        co_return false;
    _loadData();
    co_return true;
}
