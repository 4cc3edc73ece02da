#pragma once

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QHBoxLayout;
class QTimer;
class RentRepository;
class TopBarPeriod;

// What a self-refreshing top-bar chip reads: the repository, the clock and the tick.
struct ChipRefreshOptions {
    std::shared_ptr<RentRepository> rent;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    std::chrono::milliseconds interval { 30000 };
    // When set, the row polls on this shared period instead of a timer of its own.
    QPointer<TopBarPeriod> period;

    // The registry's repository with the wall clock and a 30-second tick.
    static ChipRefreshOptions fromRegistry();
};

// A row of chips that fetches once when first shown and again on every tick; its own timer goes
// with the row. Fetches may overlap: the answer of the later request wins.
class RefreshingChipRow : public QWidget {
    Q_OBJECT

public:
    // "Loading…" alone while loading, else the chips' values in order.
    QStringList chipValues() const;
    bool isLoading() const { return _loading; }

Q_SIGNALS:
    // An answer was taken and drawn.
    void redrawn();

protected:
    RefreshingChipRow(ChipRefreshOptions options, QWidget* parent);
    void showEvent(QShowEvent* event) override;

    virtual void fetch() = 0;
    // A number for the request about to start.
    quint64 nextRequest() { return ++_requests; }
    // Whether the answer of `request` is newer than the last one taken; then it is taken.
    bool takeAnswer(quint64 request);
    // Empties the row for a new drawing.
    void clearRow();

    ChipRefreshOptions _options;
    QWidget* _row;
    QHBoxLayout* _rowLayout;
    bool _loading = true;

private:
    QTimer* _timer;
    bool _started = false;
    quint64 _requests = 0;
    quint64 _answered = 0;
};
