#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace kelvo::bridge {

// The handshake query sent to the tunnel extension: exactly one byte.
inline const QByteArray kHandshakeQuery = QByteArray(1, '\x01');

// How far a reported handshake may lie from now, in either direction.
inline constexpr qint64 kHandshakeFreshnessMs = 180000;

// The handshake time of the extension's reply when it is recent: a JSON object
// whose "handshake_at" is a number with an integer value of at least 1, less
// than 180 s away from now. Nothing for every other reply, including none.
std::optional<qint64> freshHandshake(const std::optional<QByteArray>& reply, qint64 nowMs);

} // namespace kelvo::bridge
