#pragma once

#include "support/waits.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

// Whether a fresh connection to the port is refused, i.e. nothing listens there any more.
inline bool connectionRefused(quint16 port)
{
    QTcpSocket socket;
    QSignalSpy failed(&socket, &QTcpSocket::errorOccurred);
    QSignalSpy connected(&socket, &QTcpSocket::connected);
    socket.connectToHost(QHostAddress::LocalHost, port);
    [[maybe_unused]] const bool settled = QTest::qWaitFor(
        [&] { return !failed.isEmpty() || !connected.isEmpty(); }, TestWaits::longMs);
    return socket.error() == QAbstractSocket::ConnectionRefusedError;
}
