#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class SearchHistoryService;

// The Market tab's search field with its suggestion panel. The panel is no overlay: it sits in the
// field's own layout, 4 px under the box, at most 220 px high, and pushes whatever follows down.
// It is open while the field has the focus (and after every edit) and shows suggestions for the
// typed text, or the recent searches while the field is empty. The page runs its list pipeline on
// `queryChanged` (each edit, untrimmed) and `submitted` (Enter, the clear button, a tap on a panel
// row).
class MarketSearchField : public QWidget {
    Q_OBJECT

public:
    enum class PanelMode { none, suggestions, history };

    explicit MarketSearchField(
        std::shared_ptr<SearchHistoryService> history, QWidget* parent = nullptr);

    QString text() const;
    // Replaces the text as the page does on a reset: no `queryChanged`, nothing submitted.
    void setText(const QString& text);
    // Submits `query`: remembers it (trimmed, not awaited), closes the panel, drops the focus and
    // emits `submitted` with the query as given.
    void submit(const QString& query);

    // Reads the history and the suggestions again, as after a change made elsewhere.
    void refreshPanel();
    // The most the panel may take, below 220 px where the page is short; never less than its
    // header and two rows. Its list scrolls inside.
    void setPanelMaxHeight(int height);
    // Whether the panel is wanted (the field's focus, or an edit since).
    bool isPanelOpen() const { return _panelOpen; }
    // What the panel shows now; `none` also while it is closed.
    PanelMode panelMode() const;

    QLineEdit* lineEdit() const { return _edit; }
    QAbstractButton* clearButton() const { return _clear; }
    // The panel with its 4 px gap; hidden while there is nothing to show.
    QWidget* panel() const { return _panelHolder; }
    QString panelTitle() const;
    // The rows in order; each row's accessible name is its text.
    QList<QAbstractButton*> panelRows() const { return _rows; }
    // "Clear" of the recent searches.
    QAbstractButton* clearHistoryButton() const { return _clearHistory; }

Q_SIGNALS:
    void queryChanged(const QString& text);
    void submitted(const QString& query);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPanelOpen(bool open);
    void fitPanelHeight();
    void choose(const QString& text);
    QCoro::Task<void> removeEntry(QString entry);
    QCoro::Task<void> clearEntries();

    std::shared_ptr<SearchHistoryService> _history;
    QWidget* _box;
    QLineEdit* _edit;
    QAbstractButton* _clear;
    QWidget* _panelHolder;
    QLabel* _headerIcon;
    QLabel* _headerTitle;
    QAbstractButton* _clearHistory;
    QScrollArea* _scroll;
    QVBoxLayout* _rowsLayout;
    QList<QAbstractButton*> _rows;
    // Every row made so far, those in _rows first; the rest wait hidden for a longer list.
    QList<QAbstractButton*> _madeRows;
    PanelMode _mode = PanelMode::none;
    bool _panelOpen = false;
    int _panelMaxHeight;
};
