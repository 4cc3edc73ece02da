#pragma once

#include "presentation/controllers/spending_dashboard_controller.h"

#include <QFrame>
#include <QList>
#include <QWidget>

class ChipButton;
class EmptyStateWidget;
class QBoxLayout;

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;
class SpendingChart;

// The Spending tab: what the user has spent, all time and per day of a chosen period, in a
// chosen currency, with a daily chart, the spend per GPU model and CSV exports.
class SpendingDashboardScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int revealMs = 800;
    // From this width up the chart and the GPU card stand side by side.
    static constexpr int sideBySideWidth = 720;

    explicit SpendingDashboardScreen(QWidget* parent = nullptr);
    // Over the given services and clock; loads when first shown.
    SpendingDashboardScreen(SpendingDashboardController::Services services,
        SpendingDashboardController::Clock clock, QWidget* parent = nullptr);
    ~SpendingDashboardScreen() override;

    SpendingDashboardController* controller() const { return _controller; }
    QToolButton* exportButton() const { return _exportButton; }
    QToolButton* refreshButton() const { return _refreshButton; }
    // "loading", "error" or "content".
    QString bodyState() const;
    QWidget* errorView() const { return _error; }
    SpendingChart* chart() const { return _chart; }
    QWidget* chartCard() const { return _chartCard; }
    QWidget* gpuCard() const { return _gpuCard; }
    // Over the summary when some orders could not be counted.
    QWidget* partialBanner() const { return _banner; }
    QLabel* totalLabel() const { return _total; }
    QLabel* countLabel() const { return _count; }
    QLabel* averageLabel() const { return _average; }
    QList<ChipButton*> periodChips() const { return _periodChips; }
    QList<ChipButton*> currencyChips() const { return _currencyChips; }
    bool chartIsEmpty() const;
    bool sideBySide() const;
    // The GPU texts and amounts shown, top first.
    QStringList gpuRows() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildHeader();
    QWidget* buildContent();
    QFrame* buildSummaryCard();
    QFrame* buildChartCard();
    QFrame* buildGpuCard();
    void wireHandoffs();
    void render();
    void renderSummary();
    void settleSummary();
    void renderChips();
    void renderChart();
    void renderGpus();
    void renderLayout();
    void startReveal();
    void showSnack(const SpendingSnack& snack);

    SpendingDashboardController* _controller;
    bool _started = false;
    QToolButton* _exportButton = nullptr;
    QToolButton* _refreshButton = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _spinner = nullptr;
    QWidget* _error = nullptr;
    QWidget* _banner = nullptr;
    QScrollArea* _scroll = nullptr;
    QLabel* _total = nullptr;
    QLabel* _count = nullptr;
    QLabel* _average = nullptr;
    QList<ChipButton*> _periodChips;
    QList<ChipButton*> _currencyChips;
    QBoxLayout* _cards = nullptr;
    QFrame* _chartCard = nullptr;
    QStackedWidget* _chartStack = nullptr;
    SpendingChart* _chart = nullptr;
    EmptyStateWidget* _chartEmpty = nullptr;
    QFrame* _gpuCard = nullptr;
    QVBoxLayout* _gpuRows = nullptr;
    QVariantAnimation* _reveal = nullptr;
};
