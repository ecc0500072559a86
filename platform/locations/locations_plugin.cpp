/*
 * Answers the locations channel with a writable standard folder for each method listed in
 * kFolders, and ignores any arguments. handle finds the method's table entry and asks
 * QStandardPaths for its path. For the application's own folders it creates that path before
 * answering.
 */
#include "platform/locations/locations_plugin.h"

#include "platform/locations/locations_protocol.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <iterator>

namespace kelvo::locations {
namespace {

using channels::MethodCall;
using channels::MethodResult;

struct Folder {
    const char* method;
    QStandardPaths::StandardLocation location;
    // The application's own folders exist once their path is handed out.
    bool createWhenMissing;
};

// Maps method names to QStandardPaths locations. Only the application data and cache folders are
// created on request.
constexpr Folder kFolders[] = {
    {protocol::kGetTemporaryDirectory, QStandardPaths::TempLocation, false},
    {protocol::kGetApplicationSupportDirectory, QStandardPaths::AppDataLocation, true},
    {protocol::kGetApplicationCacheDirectory, QStandardPaths::CacheLocation, true},
    {protocol::kGetApplicationDocumentsDirectory, QStandardPaths::DocumentsLocation, false},
    {protocol::kGetDownloadsDirectory, QStandardPaths::DownloadLocation, false},
};

} // namespace

void LocationsPlugin::registerWith(channels::PluginRegistrar* registrar) {
    new LocationsPlugin(registrar->messenger(), registrar);
}

LocationsPlugin::LocationsPlugin(channels::BinaryMessenger* messenger, QObject* parent)
    : QObject(parent), channel_(messenger, QString::fromLatin1(protocol::kChannel)) {
    channel_.setMethodCallHandler(
        [this](const MethodCall& call, MethodResult result) { handle(call, result); });
}

// Detaching the handler keeps the channel from calling a destroyed plugin.
LocationsPlugin::~LocationsPlugin() { channel_.setMethodCallHandler({}); }

void LocationsPlugin::handle(const MethodCall& call, const MethodResult& result) {
    const auto folder = std::find_if(std::begin(kFolders), std::end(kFolders),
                                     [&](const Folder& f) { return call.method == QLatin1String(f.method); });
    if (folder == std::end(kFolders)) {
        result.notImplemented();
        return;
    }
    // An empty path means the desktop defines no such folder, and the reply is a null success
    // rather than an error.
    const QString path = QStandardPaths::writableLocation(folder->location);
    if (path.isEmpty()) {
        result.success();
        return;
    }
    // mkpath also succeeds when the folder already exists, so only a failed creation returns
    // directory_unavailable.
    if (folder->createWhenMissing && !QDir().mkpath(path)) {
        result.error(QString::fromLatin1(protocol::kDirectoryUnavailable),
                     QStringLiteral("The folder %1 cannot be created.").arg(path));
        return;
    }
    result.success(path);
}

} // namespace kelvo::locations
