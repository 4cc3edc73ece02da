#pragma once

#include <QCoroTask>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class PopupList;
class QPlainTextEdit;
class QPushButton;

enum class ServerContextAction { openDetail, favorite, blacklist, note, removeNote, pin, rent };

// "ServerContextAction." followed by the name.
QString serverContextActionName(ServerContextAction action);

struct ServerContextMenuInput {
    bool hasNote = false;
    bool isBlacklisted = false;
    bool isFavorite = false;
    bool isPinned = false;
    bool rented = false;
    // Each is started, not awaited; a missing one does nothing.
    std::function<void()> onBlacklist = {};
    std::function<void()> onEditNote = {};
    std::function<void()> onFavorite = {};
    std::function<void()> onOpenDetail = {};
    std::function<void()> onPin = {};
    std::function<void()> onRent = {};
};

struct ServerContextEntry {
    ServerContextAction action;
    QString label;
    QString icon;
    QColor color;
};

// The entries in menu order for these flags.
QList<ServerContextEntry> serverContextEntries(const ServerContextMenuInput& input);

// Opens the kit's popup list with the top left at `position` (global) over the window of `context`
// and returns at once; the chosen entry's callback runs a turn after the menu closed, a dismissal
// runs none. The menu deletes itself.
PopupList* showServerContextMenu(QWidget* context, QPoint position, ServerContextMenuInput input);

// Cuts a text to at most `maxClusters` grapheme clusters.
QString capGraphemeClusters(const QString& text, int maxClusters);
int graphemeClusterCount(const QString& text);

// The private-note editor of one server.
class ServerNoteDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxClusters = 500;

    ServerNoteDialog(qint64 serverId, QString currentNote, QWidget* parent = nullptr);

    QPlainTextEdit* field() const { return _field; }
    QLabel* counter() const { return _counter; }
    // Present only when the current note is not blank.
    QPushButton* deleteButton() const { return _delete; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* saveButton() const { return _save; }

private:
    void enforceCap();

    QPlainTextEdit* _field = nullptr;
    QLabel* _counter = nullptr;
    QPushButton* _delete = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _save = nullptr;
};

// The text to save as typed, the empty text to delete, or none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> showServerNoteDialog(
    QWidget* context, QString currentNote, qint64 serverId);
