#include "productlicenses.h"

#include "app/licenses/licenseregistry.h"

namespace kelvo {

namespace {

constexpr auto kLicenseFolder = "assets/licenses/";

LicenseEntry entry(QStringList packages, const char *file)
{
    return {std::move(packages), QLatin1String(kLicenseFolder) + QLatin1String(file)};
}

// The tunnel's components, in the order the licence page lists them first.
std::vector<LicenseEntry> tunnelLicenses()
{
    return {
        entry({QStringLiteral("Flag icons")}, "Flag-Icons-MIT.txt"),
        entry({QStringLiteral("WireGuard Android tunnel")}, "WireGuard-Apache-2.0.txt"),
        entry({QStringLiteral("kelvo-wireguard-engine")}, "kelvo-wireguard-engine-MIT.txt"),
        entry({QStringLiteral("WireGuard Windows")}, "WireGuard-Windows-MIT.txt"),
        entry({QStringLiteral("WireGuard Apple")}, "WireGuard-Apple-MIT.txt"),
        // The engine is C++; its language run time is the GNU C++ library.
        entry({QStringLiteral("libstdc++")}, "libstdc++-GPL-3.0-with-GCC-exception.txt"),
        // The engine's crypto, networking and system layers.
        entry({QStringLiteral("OpenSSL libcrypto"), QStringLiteral("libsodium"),
               QStringLiteral("GNU C Library")},
              "engine-libraries.txt"),
    };
}

// Libraries the KelvoVPN programs link, and the icon set the interface draws.
// OpenSSL libcrypto and libsodium are listed once, with the engine's libraries.
std::vector<LicenseEntry> linkedLibraryLicenses()
{
    return {
        entry({QStringLiteral("Qt 6")}, "Qt-LGPL-3.0.txt"),
        entry({QStringLiteral("libsecret")}, "libsecret-LGPL-2.1.txt"),
        entry({QStringLiteral("nlohmann-json")}, "nlohmann-json-MIT.txt"),
        entry({QStringLiteral("ICU")}, "ICU-Unicode.txt"),
        entry({QStringLiteral("libmnl")}, "libmnl-LGPL-2.1.txt"),
        entry({QStringLiteral("Material Design Icons")}, "Material-Design-Icons-Apache-2.0.txt"),
        entry({QStringLiteral("GLib")}, "GLib-LGPL-2.1.txt"),
        entry({QStringLiteral("libsystemd")}, "libsystemd-LGPL-2.1.txt"),
    };
}

} // namespace

void registerProductLicenses()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    LicenseRegistry::addSource(tunnelLicenses);
    LicenseRegistry::addSource(linkedLibraryLicenses);
}

} // namespace kelvo
