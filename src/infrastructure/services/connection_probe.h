#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>

// The connection indicator's question to the service: does its public API answer?
namespace ConnectionProbe {

// The probe's request: a POST without a body of its own to this path on the public-API host.
QString path();

// Posts through the shared client; true when the service answered with any status up to 499.
// Never throws: a missing client or any failure answers false.
QCoro::Task<bool> probe(
    std::chrono::milliseconds sendTimeout, std::chrono::milliseconds receiveTimeout);

} // namespace ConnectionProbe
