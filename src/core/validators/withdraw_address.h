#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Local format checks of a withdrawal's destination address, so a mistyped address is refused
// before it reaches the service or the chain. Nothing here asks a network whether it exists.

// True when the address (white space at both ends ignored) is well formed for the coin, checksum
// included where the format has one. Coin keys are compared exactly. Never throws.
bool validateWithdrawAddress(const QString& coinKey, const QString& address);

// The EIP-55 mixed-case form of an EVM address; anything else comes back exactly as given.
QString toEip55Checksum(const QString& address);

namespace withdraw_address_detail {
// Keccak-256 with the original Keccak padding (not SHA3-256), as EIP-55 uses it.
QByteArray keccak256(QByteArrayView message);
} // namespace withdraw_address_detail
