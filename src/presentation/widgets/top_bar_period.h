#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// The one period of the top bar's polls: the balances, the prices and the connection probe wake
// on the same tick, so the process wakes once a period and their requests start in one turn,
// where the keyring answers their reads of the session token with one read.
class TopBarPeriod : public QObject {
    Q_OBJECT

public:
    explicit TopBarPeriod(
        std::chrono::milliseconds interval = std::chrono::seconds(30), QObject* parent = nullptr);

    // Counts from the first poll shown; a running period goes on as it is.
    void start();
    bool isActive() const { return _timer.isActive(); }

Q_SIGNALS:
    void tick();

private:
    QTimer _timer;
};
