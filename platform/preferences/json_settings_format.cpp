/*
 * Registers a QSettings file format whose file is a single JSON object of key to value. readJson
 * parses that object into the settings map, and writeJson writes the map back as indented JSON.
 * Whole-number JSON values are read back as qint64, so integer settings keep their integer type.
 * jsonSettingsFormat registers the format on its first call and hands the same handle to every
 * later caller.
 */
#include "platform/preferences/json_settings_format.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace kelvo::preferences {
namespace {

// Integers up to 2^53 are exact in a JSON number.
constexpr double kLargestExactInteger = 9007199254740992.0;

// JSON has only doubles, so a number becomes qint64 when it has no fraction and fits the exact
// range: 42.0 gives qint64 42, 2.5 stays a double, and 1e300 stays a double because it exceeds
// 2^53. Non-numbers use Qt's own conversion.
QVariant fromJson(const QJsonValue& value) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::trunc(d) == d && std::fabs(d) <= kLargestExactInteger)
            return QVariant(qint64(d));
        return QVariant(d);
    }
    return value.toVariant();
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray bytes = device.readAll();
    // An empty or whitespace-only file counts as an empty store that read correctly, so a newly
    // created file loads without error.
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A top-level array or scalar is refused just like broken JSON.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A short write counts as failure, which QSettings then reports through its status.
    return device.write(bytes) == bytes.size();
}

} // namespace

QSettings::Format jsonSettingsFormat() {
    // The function-local static registers the format once, thread-safely, so repeated calls do not
    // register a new custom format each time.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

} // namespace kelvo::preferences
