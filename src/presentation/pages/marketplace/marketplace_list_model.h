#pragma once

#include "presentation/widgets/server_entry_delegate.h"

#include <QAbstractListModel>
#include <QPointer>

#include <optional>
#include <vector>

class MarketplaceController;

// The shown page of the marketplace list as rows, plus one spinner row while more servers can
// be loaded. Rows follow the controller: a new list resets the model, load-more inserts rows,
// price, marker, selection and mode changes repaint them.
class MarketplaceListModel : public QAbstractListModel, public ServerEntrySource {
    Q_OBJECT

public:
    enum Role {
        ServerIdRole = Qt::UserRole + 1,
        IsSpinnerRole,
        PriceLabelRole,
        PriceSubtitleRole,
    };

    explicit MarketplaceListModel(MarketplaceController* controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    MarketplaceController* controller() const { return _controller; }
    int serverCount() const { return _count; }
    bool isSpinnerRow(int row) const { return _spinner && row == _count; }
    const MarketplaceServer* serverAt(int row) const override;
    // The row's price texts, made once per row until the prices change.
    const ServerPriceTexts* priceTextsAt(int row) const;
    std::optional<ServerEntry> serverEntry(int row) const override;

    // How assistive technology announces a server.
    static QString spokenLabel(const MarketplaceServer& server, double usdPerDay);

private:
    void resetFromController();
    void onAppended(qsizetype first, qsizetype last);
    void syncSpinnerRow();
    void onPricesChanged();
    void repaintAll(const QList<int>& roles = {});

    QPointer<MarketplaceController> _controller;
    // What the view has been told: the servers shown and whether the spinner row follows.
    int _count = 0;
    bool _spinner = false;
    mutable std::vector<std::optional<ServerPriceTexts>> _priceTexts;
};
