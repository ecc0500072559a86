#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kelvo::bridge {

// The location identifier of a stored tunnel payload; nothing when the bytes
// do not decode into a valid payload.
std::optional<QString> payloadEndpointId(const QByteArray& storedPayload);

} // namespace kelvo::bridge
