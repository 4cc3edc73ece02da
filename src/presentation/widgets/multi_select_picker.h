#pragma once

#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

// The sheet that edits a multi-select filter: a title row with "Clear", a search field once there
// are 9 or more options, check-box rows and "Done". It works on its own copy of the selection,
// which "Done" hands back; any other way out gives nothing. Rows may show the options in upper
// case; the search and the result always use the options as given.
class MultiSelectPicker : public QWidget {
    Q_OBJECT

public:
    static constexpr int searchThreshold = 9;
    static constexpr int rowHeight = 40;

    MultiSelectPicker(QString title, QStringList options, QStringList selected, bool upperCase,
        QWidget* parent = nullptr);

    QString title() const { return _title; }
    QStringList selected() const { return _selected; }
    bool isSelected(const QString& option) const { return _selected.contains(option); }
    // `_display`: what a row shows for an option.
    QString displayText(const QString& option) const;
    // The options the rows show now, as given, in their order.
    QStringList visibleOptions() const { return _visible; }
    void setSearchText(const QString& text);
    // Adds the option to the working selection or removes it.
    void toggle(const QString& option);
    // Empties the working selection.
    void clear();
    // Closes the sheet with the working selection.
    void done();

    // nullptr below the search threshold.
    QLineEdit* searchField() const { return _searchField; }
    QPushButton* clearButton() const { return _clear; }
    QPushButton* doneButton() const { return _done; }
    QListView* list() const { return _list; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refilter();
    void refresh();

    QString _title;
    QStringList _options;
    QStringList _selected;
    bool _upperCase;
    QString _search;
    QStringList _visible;
    QLineEdit* _searchField = nullptr;
    QPushButton* _clear;
    QPushButton* _done;
    QListView* _list;
};

// Opens the picker as a sheet over `owner`'s window; resolves to the selection on "Done", else
// to nothing.
QCoro::Task<std::optional<QStringList>> showMultiSelectPicker(QWidget* owner, QString title,
    QStringList options, QStringList selected, bool upperCase = false);
