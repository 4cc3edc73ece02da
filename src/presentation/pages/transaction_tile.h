#pragma once

#include "domain/entities/transaction_entity.h"

#include <QFrame>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;

// One row of the history: header with category, time, amount and status; details when expanded.
class TransactionTile : public QFrame {
    Q_OBJECT

public:
    TransactionTile(const TransactionEntity& row, bool expanded, std::function<void()> onToggle,
        QWidget* parent = nullptr);

    // The status badge's font, painted rows included.
    static QFont statusFont();

    bool expanded() const { return _expanded; }
    QString amountText() const;
    QString statusText() const;
    QPushButton* explorerButton() const { return _explorer; }
    // The detail labels in order; empty when collapsed.
    QStringList detailLabels() const { return _detailLabels; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onToggle;
    bool _expanded;
    QLabel* _amount;
    QLabel* _status;
    QPushButton* _explorer = nullptr;
    QStringList _detailLabels;
};
