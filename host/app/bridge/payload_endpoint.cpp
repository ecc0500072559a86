/*
 * Decodes the stored payload bytes and returns the decoded endpoint ID as a QString, or nothing
 * when decoding fails.
 */
#include "payload_endpoint.h"

#include "host/shared/tunnel_payload.h"

namespace kelvo::bridge {

std::optional<QString> payloadEndpointId(const QByteArray& storedPayload) {
    const auto payload =
        TunnelPayload::decode(std::string_view(storedPayload.constData(), storedPayload.size()));
    if (!payload)
        return std::nullopt;
    return QString::fromStdString(payload->endpointID);
}

} // namespace kelvo::bridge
