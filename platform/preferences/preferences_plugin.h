#pragma once

#include "platform/channels/method_channel.h"
#include "platform/channels/plugin_registry.h"

#include <QSettings>

#include <memory>

namespace kelvo::preferences {

// The host's user-defaults store, served on the preferences channel (see
// preferences_protocol.h). Values live in a QSettings file in the JSON
// format, under the user's configuration folder unless a file is given.
// A file that exists but cannot be parsed is never overwritten: every request
// then fails with "storage_unavailable".
class PreferencesPlugin : public QObject {
    Q_OBJECT
  public:
    // Registers the plugin on the registrar's messenger, backed by the default
    // settings file (organisation and application name of the running app,
    // "KelvoVPN" when unset).
    static void registerWith(channels::PluginRegistrar* registrar);
    // The same, backed by the given settings file (tests, other profiles).
    static void registerWith(channels::PluginRegistrar* registrar, const QString& settingsFile);

    // The settings file used when none is given.
    static QString defaultSettingsFile();

    PreferencesPlugin(channels::BinaryMessenger* messenger, const QString& settingsFile, QObject* parent);
    ~PreferencesPlugin() override;

  private:
    void handle(const channels::MethodCall& call, const channels::MethodResult& result);
    bool storageUsable(const channels::MethodResult& result);
    bool syncOrFail(const channels::MethodResult& result);

    channels::MethodChannel channel_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace kelvo::preferences
