#pragma once

#include "platform/json.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class EmptyStateWidget;
class GroupListService;
class PreferencesStore;
class QLabel;
class QStackedWidget;
class QTableView;
class QToolButton;

// Which of the two local lists a page shows, with its words and accent colour.
struct GroupListWords {
    QString key; // the preferences key: "watchlist" or "blacklist"
    QString title; // "Watchlist"
    QString glyph;
    QColor accent;

    static GroupListWords watchlist();
    static GroupListWords blacklist();
};

// The rows of a watch or block list: "Rig ID" and "Reason", each as text.
class GroupListTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void setItems(const QList<json::Object>& items);
    // The row's "rigId" as text, empty when absent.
    QString rigIdAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<std::pair<QString, QString>> _rows;
};

// The Watch and Block tabs: one local list of servers by id, with an optional reason, in a
// read-only grid. Add by id through a dialog, remove with a right click on a row.
class GroupListPage : public QWidget {
    Q_OBJECT

public:
    // `prefs` defaults to the registry's store.
    explicit GroupListPage(GroupListWords words, std::shared_ptr<PreferencesStore> prefs = nullptr,
        QWidget* parent = nullptr);
    ~GroupListPage() override;

    // The trimmed text as a decimal id of at least 1 (leading zeros dropped), or none.
    static std::optional<QString> normalisedId(const QString& typed);

    // Reads the stored list afresh; texts that are not JSON are logged and skipped, other values
    // that are not objects skipped silently.
    void _loadData();
    // The add dialog; true when a server was added (the list is then reloaded).
    QCoro::Task<bool> _showAddDialog();
    // Asks before removing `rigId`; true when it was removed (the list is then reloaded).
    QCoro::Task<bool> _confirmRemove(QString rigId);

    const QList<json::Object>& items() const { return _items; }
    const GroupListWords& words() const { return _words; }
    QTableView* table() const { return _table; }
    bool showsTable() const;
    QString countText() const;
    QToolButton* addButton() const { return _addButton; }
    QToolButton* refreshButton() const { return _refreshButton; }

private:
    void build();
    void render();
    void onContextMenu(const QPoint& position);
    GroupListService& service();
    QString listWord() const { return _words.key; }

    GroupListWords _words;
    std::shared_ptr<PreferencesStore> _prefs;
    std::unique_ptr<GroupListService> _groupListService;
    QList<json::Object> _items;
    GroupListTableModel* _model;
    QTableView* _table = nullptr;
    QStackedWidget* _body = nullptr;
    EmptyStateWidget* _empty = nullptr;
    QLabel* _count = nullptr;
    QToolButton* _addButton = nullptr;
    QToolButton* _refreshButton = nullptr;
};
