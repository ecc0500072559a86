#include "handshake_reply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace kelvo::bridge {
namespace {

// Integer value of a JSON number, truncated towards zero; nothing when it does
// not fit in 64 bits.
std::optional<qint64> integerValue(const QJsonValue& value) {
    constexpr qint64 kNotExact = std::numeric_limits<qint64>::min();
    const qint64 exact = value.toInteger(kNotExact);
    if (exact != kNotExact)
        return exact;
    const double number = value.toDouble();
    constexpr double kLimit = 9223372036854775807.0;
    if (!std::isfinite(number) || std::fabs(number) >= kLimit)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(number));
}

} // namespace

std::optional<qint64> freshHandshake(const std::optional<QByteArray>& reply, qint64 nowMs) {
    if (!reply)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*reply, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(QStringLiteral("handshake_at"));
    if (!value.isDouble())
        return std::nullopt;
    const std::optional<qint64> handshake = integerValue(value);
    if (!handshake || *handshake < 1)
        return std::nullopt;
    // long double holds every 64-bit integer exactly, so the difference of two
    // extreme values cannot overflow.
    const long double distance = std::fabs(static_cast<long double>(*handshake) - nowMs);
    if (distance >= kHandshakeFreshnessMs)
        return std::nullopt;
    return handshake;
}

} // namespace kelvo::bridge
