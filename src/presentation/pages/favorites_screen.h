#pragma once

#include "domain/entities/renter_fees.h"
#include "presentation/controllers/favorites_controller.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;

// The listed favourites as rows for the card delegate.
class FavoritesListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit FavoritesListModel(const FavoritesController* controller, QObject* parent = nullptr);
    void reset();
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const MarketplaceServer* serverAt(int row) const;

private:
    const FavoritesController* _controller;
    int _rows = 0;
};

// The Favorites tab: the header with its badges, sort menu and refresh, then the progress
// indicator, the error view, the cards or the empty view. Renders FavoritesController.
class FavoritesScreen : public QWidget {
    Q_OBJECT

public:
    // Opens the detail page over `owner` and resolves when it closes. `onChanged` reloads this
    // page; the page reloads again once the detail page has closed.
    using OpenDetail = std::function<QCoro::Task<void>(QWidget* owner, MarketplaceServer server,
        double mexalUsd, double btcUsd, RenterFees fees, std::function<void()> onChanged)>;

    explicit FavoritesScreen(QWidget* parent = nullptr);
    // `start`: run the first load now.
    FavoritesScreen(FavoritesController::Services services, bool start, QWidget* parent = nullptr);
    ~FavoritesScreen() override;

    FavoritesController* controller() const { return _controller; }
    void setOpenDetail(OpenDetail openDetail) { _openDetailHook = std::move(openDetail); }
    QCoro::Task<void> _openDetail(MarketplaceServer server);

    // What the body shows: 0 progress, 1 error, 2 list, 3 empty.
    int bodyIndex() const;
    QListView* list() const { return _list; }
    QToolButton* refreshButton() const { return _refresh; }
    QToolButton* sortButton() const { return _sort; }
    QStringList badgeTexts() const;
    QString errorText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void render();
    void fadeIn();
    void showSortMenu();
    void showSnack(const FavoritesSnack& snack);

    FavoritesController* _controller;
    FavoritesListModel* _model;
    OpenDetail _openDetailHook;
    QLabel* _countBadge = nullptr;
    QLabel* _availBadge = nullptr;
    QWidget* _dropBadge = nullptr;
    QLabel* _dropCount = nullptr;
    QToolButton* _sort = nullptr;
    QToolButton* _refresh = nullptr;
    QStackedWidget* _body = nullptr;
    QLabel* _errorMessage = nullptr;
    QListView* _list = nullptr;
    QWidget* _empty = nullptr;
    QGraphicsOpacityEffect* _listFade = nullptr;
    QGraphicsOpacityEffect* _emptyFade = nullptr;
    QVariantAnimation* _fade = nullptr;
    QWidget* _watchedWindow = nullptr;
};
