#pragma once

#include <QString>

#include <optional>

namespace kelvo {

// The files shipped with the interface ("assets/legal/...", "assets/licenses/...",
// "assets/flags/..."), compiled into the library as Qt resources.
class AssetBundle
{
public:
    // The text of an asset, decoded as UTF-8. Empty when the asset is
    // missing, unreadable, not valid UTF-8 or its path leaves the bundle.
    static std::optional<QString> loadText(const QString &assetPath);

    // Where assets are read from: ":/" unless a test points it at a folder.
    static QString root();
    static void setRoot(const QString &root);
};

} // namespace kelvo
