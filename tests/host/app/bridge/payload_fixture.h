/*
 * Supplies a stored tunnel payload that decodes, and a provider-configuration map, for bridge and
 * reporter tests that check where endpoint_id comes from.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace kelvo::bridge::testing {

inline const QString kFixtureEndpointId = QStringLiteral("de-fra-1");

// A stored tunnel payload that decodes, for endpoint "de-fra-1".
inline QByteArray validStoredPayload() {
    return QByteArrayLiteral(
        R"({"endpointID":"de-fra-1","endpoint":"192.0.2.10:51820",)"
        R"("serverPublicKey":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",)"
        R"("address":"10.0.0.2/32","ipv6Address":"fd00::2/128","dns":["10.0.0.1"],)"
        R"("mtu":1420,"keepalive":25})");
}

// Puts any variant under the "payload" key, so tests can pass bytes, text or malformed data and
// see which forms still yield an endpoint id.
inline QVariantMap providerConfigurationWith(const QVariant& payload) {
    return QVariantMap{{QStringLiteral("payload"), payload}};
}

} // namespace kelvo::bridge::testing
