#pragma once

#include "domain/entities/marketplace_server.h"
#include "presentation/controllers/marketplace_column.h"
#include "presentation/widgets/marketplace_table_cells.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <vector>

class MarketplaceController;

// The controller's shown page as table rows, plus a last load-more row while more servers are
// available. In the selection and comparison modes a check-mark column leads.
class MarketplaceTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role { ServerIdRole = Qt::UserRole + 1, LoadMoreRole };

    explicit MarketplaceTableModel(MarketplaceController* controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    MarketplaceController* controller() const { return _controller; }
    qsizetype serverCount() const { return _serverCount; }
    bool hasLoadMoreRow() const { return _loadMoreRow; }
    bool isLoadMoreRow(int row) const { return _loadMoreRow && row == _serverCount; }
    bool hasMarkColumn() const { return _markColumn; }
    // The catalogue column at a model column; nullptr for the check-mark column.
    const MarketplaceColumn* columnAt(int column) const;
    const std::vector<const MarketplaceColumn*>& columns() const { return _columns; }
    // The model column of a catalogue key, or -1 when it is not shown.
    int columnOf(const QString& key) const;
    // Whether the row is a server the controller still shows (its signals may trail a change).
    bool isServerRow(int row) const;
    const MarketplaceServer& serverAt(int row) const;
    MarketplaceTableCell cell(int row, int column) const;
    // Whether the row is chosen in the current mode (rent set or comparison set).
    bool isChosen(int row) const;

Q_SIGNALS:
    // The shown columns or the check-mark column changed.
    void columnsReset();

private:
    void resetRows();
    void appendRows(qsizetype first, qsizetype last);
    void resetColumns();
    void refreshColumn(int column);
    void refreshAll();

    QPointer<MarketplaceController> _controller;
    std::vector<const MarketplaceColumn*> _columns;
    bool _markColumn = false;
    // The row counts as the view knows them; they change only inside the model's notifications.
    qsizetype _serverCount = 0;
    bool _loadMoreRow = false;
};

// Paints every cell of the table: the striped row, the check mark, each column's content and
// the load-more spinner. Hit-testing of the actions cell uses the same geometry.
class MarketplaceTableDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    enum class ActionHit { none, pin, note, favorite, blacklist, rent };
    struct ActionsGeometry {
        QRect pin, note, favorite, blacklist, button;
    };
    // Where the actions cell's parts sit inside its content box.
    static ActionsGeometry actionsGeometry(const QRect& box, const QString& buttonText);
    static ActionHit hitAction(const QRect& box, const QString& buttonText, const QPoint& point);
    // The box a column's content takes inside its section (padding and gap excluded).
    static QRect contentBox(const QRect& section, int column, const MarketplaceTableModel& model);

    // Angle of the load-more spinner, in degrees.
    void setSpinnerAngle(double degrees) { _spinnerAngle = degrees; }

private:
    double _spinnerAngle = 0;
};

// The marketplace table in table density: a fixed header, 44 px rows, horizontal scrolling
// when the columns are wider than the view, and load-more within 200 px of the end.
class MarketplaceTable : public QTableView {
    Q_OBJECT

public:
    using ContextMenuHandler = std::function<void(const MarketplaceServer& server, QPoint global)>;

    explicit MarketplaceTable(MarketplaceController* controller, QWidget* parent = nullptr);

    MarketplaceTableModel* tableModel() const { return _model; }
    // The content width for the shown columns (at least this wide; wider views are filled).
    int tableWidth() const;
    // Runs on a right-click on a server's row, with the pointer's global position.
    void setContextMenuHandler(ContextMenuHandler handler) { _contextMenu = std::move(handler); }

    static constexpr int headerHeightPx = 36;
    static constexpr int rowHeightPx = 44;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;

private:
    void applyColumns();
    void fitLastSection();
    void updateLoadMoreSpan();
    void scheduleLoadMoreCheck();
    void checkLoadMore();
    void tap(const QModelIndex& index, const QPoint& viewportPos);
    void tickSpinner();
    bool loadMoreRowVisible() const;

    MarketplaceTableModel* _model;
    MarketplaceTableDelegate* _delegate;
    ContextMenuHandler _contextMenu;
    QPersistentModelIndex _pressed;
    QTimer _loadMoreCheck;
    QTimer _spinner;
    QElapsedTimer _spinnerClock;
    bool _fitting = false;
};
