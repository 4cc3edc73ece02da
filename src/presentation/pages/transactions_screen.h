#pragma once

#include "presentation/controllers/transactions_controller.h"
#include "presentation/pages/transaction_tile.h"

#include <QFrame>
#include <QWidget>

#include <functional>

class ChipButton;
class FlowLayout;
class PopupList;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class TransactionsListView;

// The history of the user's coin movements, pushed by the wallet's "History".
class TransactionsScreen : public QWidget {
    Q_OBJECT

public:
    explicit TransactionsScreen(QWidget* parent = nullptr);
    // Over a repository of the caller's (tests).
    explicit TransactionsScreen(
        std::shared_ptr<HttpTransactionsRepository> repository, QWidget* parent = nullptr);
    ~TransactionsScreen() override;

    TransactionsController* controller() const { return _controller; }
    QWidget* currentBody() const;
    TransactionsListView* listView() const { return _list; }
    QPushButton* loadMoreButton() const { return _loadMore; }
    QString showingText() const;
    QList<ChipButton*> filterChips() const { return _chips; }
    ChipButton* resetChip() const { return _reset; }
    // Over the list when rows of the loaded pages could not be read.
    QWidget* partialBanner() const { return _banner; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void renderFilters();
    void renderList();
    void renderFooter();
    void appendRows(int first, int count);
    // The menu of filter `filter` (type, coin, network, asset, source), its current value marked.
    PopupList* openMenu(int filter);
    QCoro::Task<void> _pickDate(bool from);

    TransactionsController* _controller;
    bool _started = false;
    FlowLayout* _filterBar;
    QList<ChipButton*> _chips;
    ChipButton* _reset;
    QLabel* _showing;
    QWidget* _banner;
    QStackedWidget* _body;
    QWidget* _spinner;
    QWidget* _error = nullptr;
    QWidget* _empty = nullptr;
    TransactionsListView* _list;
    // The load and the expanded rows the list was laid out for.
    quint64 _listLoad = 0;
    QSet<int> _listExpanded;
    QWidget* _footer;
    QPushButton* _loadMore;
    QWidget* _moreRing;
};
