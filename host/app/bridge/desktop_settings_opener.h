#pragma once

#include "settings_opener.h"

namespace kelvo::bridge {

// Starts the first installed network settings tool of a fixed list, detached:
// GNOME Settings on its network page, KDE System Settings on its network
// connections module, then NetworkManager's connection editor. Nothing
// happens when none is installed.
class DesktopSettingsOpener final : public SettingsOpener {
public:
    void openNetworkSettings() override;
};

} // namespace kelvo::bridge
