#pragma once

#include "presentation/controllers/orders_list_controller.h"

#include <QWidget>

class EmptyStateWidget;
class OrderCardsView;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

class ButtonSpinner;

// The Orders tab: the user's orders in an Active and a Closed tab, with every action on them.
// Renders OrdersListController; dialogs and pages open through its hand-offs.
class OrdersListScreen : public QWidget {
    Q_OBJECT

public:
    explicit OrdersListScreen(QWidget* parent = nullptr);
    // Starts no load; tests call controller()->_loadData() themselves.
    OrdersListScreen(OrdersListController::Services services, OrdersListController::Clock clock,
        QWidget* parent = nullptr);

    OrdersListController* controller() const { return _controller; }
    OrderCardsView* cardsView(bool active) const { return active ? _activeCards : _closedCards; }
    QToolButton* selectionToggle() const { return _selectToggle; }
    QPushButton* exportButton() const { return _exportButton; }
    QPushButton* refreshButton() const { return _refreshButton; }
    QPushButton* tabButton(bool active) const { return active ? _activeTab : _closedTab; }
    QWidget* selectionBar() const { return _selectionBar; }
    // Shown over both tabs when order rows of the last load could not be read.
    QWidget* partialBanner() const { return _banner; }
    QPushButton* selectAllButton() const { return _selectAll; }
    QPushButton* cancelSelectedButton() const { return _cancelSelected; }
    // The spinner that stands in for "Cancel selected" while a bulk cancel runs.
    ButtonSpinner* cancelSpinner() const { return _cancelSpinner; }
    // "skeleton", "error", "empty" or "cards": what a tab shows.
    QString tabState(bool active) const;

private:
    void build();
    void wireHandoffs();
    QWidget* buildHeader();
    QWidget* buildSelectionBar();
    QStackedWidget* buildTab(bool active);
    void render();
    void renderTab(bool active);
    void onCardTapped(const Order& order, int hit);
    void showSnack(const OrdersSnack& snack);

    OrdersListController* _controller;
    QLabel* _countPill = nullptr;
    QToolButton* _selectToggle = nullptr;
    QPushButton* _exportButton = nullptr;
    QPushButton* _refreshButton = nullptr;
    QPushButton* _activeTab = nullptr;
    QPushButton* _closedTab = nullptr;
    QWidget* _selectionBar = nullptr;
    QWidget* _banner = nullptr;
    QPushButton* _selectAll = nullptr;
    QLabel* _selectedCount = nullptr;
    QPushButton* _cancelSelected = nullptr;
    ButtonSpinner* _cancelSpinner = nullptr;
    QStackedWidget* _tabs = nullptr;
    QStackedWidget* _activeStack = nullptr;
    QStackedWidget* _closedStack = nullptr;
    OrderCardsView* _activeCards = nullptr;
    OrderCardsView* _closedCards = nullptr;
    EmptyStateWidget* _activeEmpty = nullptr;
    EmptyStateWidget* _closedEmpty = nullptr;
    QWidget* _activeError = nullptr;
    QWidget* _closedError = nullptr;
    // The message each error view was built with.
    QString _activeErrorText;
    QString _closedErrorText;
    bool _showingActive = true;
};
