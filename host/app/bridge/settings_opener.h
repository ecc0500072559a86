#pragma once

namespace kelvo::bridge {

// Opens the desktop's network settings; whether a page appears is not reported.
class SettingsOpener {
public:
    virtual ~SettingsOpener() = default;
    virtual void openNetworkSettings() = 0;
};

} // namespace kelvo::bridge
