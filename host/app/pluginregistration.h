#pragma once

#include <QString>

namespace kelvo::channels {
class PluginRegistry;
}

// Registers the platform plugins served over channels (secure storage, the
// standard folders and preferences), each in its own guard: a failed
// registration is printed and start-up continues. An empty preferences file
// means the user's default one.
void registerPlatformPlugins(kelvo::channels::PluginRegistry &registry,
                             const QString &preferencesFile = {});
