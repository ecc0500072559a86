/*
 * Registers three platform plugins on the registry under fixed names, in this order: secure
 * storage, the locations plugin under its protocol's plugin name, and preferences. The preferences
 * plugin is bound to the given file when one is passed and otherwise uses its own default
 * location.
 */
#include "pluginregistration.h"

#include "platform/channels/plugin_registry.h"
#include "platform/keychain/secure_storage_plugin.h"
#include "platform/locations/locations_plugin.h"
#include "platform/locations/locations_protocol.h"
#include "platform/preferences/preferences_plugin.h"

#include <QString>

namespace {
constexpr auto kSecureStoragePluginName = "secure_storage";
constexpr auto kPreferencesPluginName = "shared_preferences";
} // namespace

void registerPlatformPlugins(kelvo::channels::PluginRegistry &registry, const QString &preferencesFile)
{
    // Secure storage first, then the standard folders, then preferences.
    // The registry guards each one.
    registry.registerPlugin(QString::fromLatin1(kSecureStoragePluginName),
                            [](kelvo::channels::PluginRegistrar *registrar) {
                                kelvo::keychain::SecureStoragePlugin::registerWith(registrar);
                            });
    registry.registerPlugin(QString::fromLatin1(kelvo::locations::protocol::kPluginName),
                            &kelvo::locations::LocationsPlugin::registerWith);
    registry.registerPlugin(QString::fromLatin1(kPreferencesPluginName),
                            [preferencesFile](kelvo::channels::PluginRegistrar *registrar) {
                                // An empty path takes the plugin's default file; the screenshot
                                // tool passes a scratch file here instead.
                                if (preferencesFile.isEmpty())
                                    kelvo::preferences::PreferencesPlugin::registerWith(registrar);
                                else
                                    kelvo::preferences::PreferencesPlugin::registerWith(registrar, preferencesFile);
                            });
}
