/*
 * Serves the preferences channel from a QSettings file in the JSON settings format. handle
 * dispatches on the method name, validates the arguments, checks that the settings file loaded,
 * and then reads, writes or removes values, syncing to disk after each change. Reads refuse a
 * stored value whose type differs from the one asked for. The registrar parents the plugin object,
 * and the destructor clears the channel handler so that no later call reaches a destroyed plugin.
 */
#include "platform/preferences/preferences_plugin.h"

#include "platform/preferences/json_settings_format.h"
#include "platform/preferences/preferences_protocol.h"

#include <QCoreApplication>

namespace kelvo::preferences {
namespace {

constexpr char kFallbackName[] = "KelvoVPN";

using channels::MethodCall;
using channels::MethodResult;

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// Empty names fall back to the fixed name, so the default file path never has an empty
// organisation or application part.
QString nameOr(const QString& name) { return name.isEmpty() ? QString::fromLatin1(kFallbackName) : name; }

} // namespace

void PreferencesPlugin::registerWith(channels::PluginRegistrar* registrar) {
    registerWith(registrar, defaultSettingsFile());
}

void PreferencesPlugin::registerWith(channels::PluginRegistrar* registrar, const QString& settingsFile) {
    // The registrar becomes the QObject parent and so owns the plugin; the returned pointer is not
    // kept.
    new PreferencesPlugin(registrar->messenger(), settingsFile, registrar);
}

QString PreferencesPlugin::defaultSettingsFile() {
    // This QSettings is built only to ask Qt where a user-scope file with these names lives in
    // this format.
    const QSettings locator(jsonSettingsFormat(), QSettings::UserScope,
                            nameOr(QCoreApplication::organizationName()),
                            nameOr(QCoreApplication::applicationName()));
    return locator.fileName();
}

PreferencesPlugin::PreferencesPlugin(channels::BinaryMessenger* messenger, const QString& settingsFile,
                                     QObject* parent)
    : QObject(parent), channel_(messenger, QString::fromLatin1(protocol::kChannel)),
      settings_(std::make_unique<QSettings>(settingsFile, jsonSettingsFormat())) {
    channel_.setMethodCallHandler(
        [this](const MethodCall& call, MethodResult result) { handle(call, result); });
}

PreferencesPlugin::~PreferencesPlugin() { channel_.setMethodCallHandler({}); }

bool PreferencesPlugin::storageUsable(const MethodResult& result) {
    // This check runs before every read and write. Because writes stop here, a file that failed to
    // load never gets synced over.
    if (settings_->status() == QSettings::NoError)
        return true;
    result.error(QString::fromLatin1(protocol::kStorageUnavailable),
                 QStringLiteral("The preferences file %1 cannot be read.").arg(settings_->fileName()));
    return false;
}

bool PreferencesPlugin::syncOrFail(const MethodResult& result) {
    // sync writes pending changes to disk, and the status checked afterwards reflects whether that
    // write succeeded.
    settings_->sync();
    if (settings_->status() == QSettings::NoError)
        return true;
    result.error(QString::fromLatin1(protocol::kStorageUnavailable),
                 QStringLiteral("The preferences file %1 cannot be written.").arg(settings_->fileName()));
    return false;
}

void PreferencesPlugin::handle(const MethodCall& call, const MethodResult& result) {
    const QVariantMap arguments = call.arguments.toMap();
    const auto badArguments = [&](const char* what) {
        result.error(QString::fromLatin1(protocol::kBadArguments),
                     QStringLiteral("%1 needs %2.").arg(call.method, QLatin1String(what)));
    };
    const QVariant key = arguments.value(QString::fromLatin1(protocol::kKeyArgument));
    // A key must be text and non-empty; either failing case answers bad_arguments before storage
    // is touched.
    const bool hasKey = isText(key) && !key.toString().isEmpty();

    if (call.method == QLatin1String(protocol::kGetString) || call.method == QLatin1String(protocol::kGetBool)) {
        if (!hasKey)
            return badArguments("a text key");
        if (!storageUsable(result))
            return;
        const QVariant value = settings_->value(key.toString());
        const bool wantsText = call.method == QLatin1String(protocol::kGetString);
        const QMetaType::Type form = wantsText ? QMetaType::QString : QMetaType::Bool;
        // An absent key gives an invalid QVariant, which is answered as a successful null. Only a
        // present value of the other type is an error, for example a stored flag read with
        // getString.
        if (value.isValid() && value.typeId() != form) {
            result.error(QString::fromLatin1(protocol::kWrongType),
                         QStringLiteral("The value stored under \"%1\" is not a %2.")
                             .arg(key.toString(), wantsText ? QStringLiteral("text") : QStringLiteral("flag")));
            return;
        }
        result.success(value);
    } else if (call.method == QLatin1String(protocol::kSetString)) {
        const QVariant value = arguments.value(QString::fromLatin1(protocol::kValueArgument));
        if (!hasKey || !isText(value))
            return badArguments("a text key and a text value");
        if (!storageUsable(result))
            return;
        settings_->setValue(key.toString(), value.toString());
        // Success is sent only after the change reached the file; a failed sync answers
        // storage_unavailable instead.
        if (syncOrFail(result))
            result.success();
    } else if (call.method == QLatin1String(protocol::kRemoveKeys)) {
        const QVariant keys = arguments.value(QString::fromLatin1(protocol::kKeysArgument));
        const QVariantList list = keys.toList();
        // The type is checked on the argument itself, so a single string, which toList could
        // otherwise convert, is still refused.
        const bool allText = keys.typeId() == QMetaType::QVariantList &&
                             std::all_of(list.cbegin(), list.cend(), [](const QVariant& k) { return isText(k); });
        if (!allText)
            return badArguments("a list of text keys");
        if (!storageUsable(result))
            return;
        for (const QVariant& k : list) {
            // QSettings reads an empty key as "every key": never pass one on.
            if (!k.toString().isEmpty())
                settings_->remove(k.toString());
        }
        // An empty keys list or a list of empty keys still syncs and succeeds.
        if (syncOrFail(result))
            result.success();
    } else {
        // Any other method name is answered as not implemented, without touching the settings
        // file.
        result.notImplemented();
    }
}

} // namespace kelvo::preferences
