#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The input as the client receives it: a QByteArray of its own.
inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A body as the HTTP client hands it over when the reply said its length: with room after its
// end, which a reader may read ahead into.
inline QByteArray received(const std::uint8_t* data, std::size_t size)
{
    QByteArray body;
    body.reserve(static_cast<qsizetype>(size) + 64);
    body.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    return body;
}

} // namespace fuzz
