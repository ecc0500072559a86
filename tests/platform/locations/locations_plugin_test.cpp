/*
 * Runs the locations plugin behind a method channel and checks the folder paths it answers against
 * XDG variables redirected into a temporary home. SetUp fixes the organisation and application
 * names that the application folders are built from, then saves and overrides the data, cache,
 * config and temporary variables before registering the plugin. TearDown restores each variable to
 * its earlier value or unsets it. Each call sends a method with no arguments and waits for the
 * callback's reply.
 */
#include "platform/channels/messenger_link.h"
#include "platform/channels/method_channel.h"
#include "platform/locations/locations_plugin.h"
#include "platform/locations/locations_protocol.h"

#include "qt_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace kelvo::channels;
using namespace kelvo::locations;
using kelvo::testing::waitUntil;

namespace {

// The plugin on one end of a link, with every XDG variable pointing into a
// folder of the test's own.
class LocationsPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Both names become the two trailing folders of the application support and cache paths,
        // so the support path is data/<organisation>/<application>.
        QCoreApplication::setOrganizationName(QStringLiteral("KelvoVPN"));
        QCoreApplication::setApplicationName(QStringLiteral("KelvoVPN"));
        // Every value is saved before any is overwritten, so TearDown can put back the caller's
        // environment.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "TMPDIR"})
            saved.emplace_back(name, qgetenv(name));
        setFolder("XDG_DATA_HOME", "data");
        setFolder("XDG_CACHE_HOME", "cache");
        setFolder("XDG_CONFIG_HOME", "config");
        setFolder("TMPDIR", "tmp");
        ASSERT_TRUE(registry.registerPlugin(protocol::kPluginName, &LocationsPlugin::registerWith));
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            // A null value, which qgetenv gives for an unset variable, means the variable is unset
            // again rather than set to empty.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    void setFolder(const char* variable, const QString& folder) {
        // Each folder is created first, so the temporary folder already exists before any call.
        ASSERT_TRUE(QDir(home.path()).mkpath(folder));
        qputenv(variable, home.filePath(folder).toUtf8());
    }

    MethodReply call(const char* method) {
        std::optional<MethodReply> reply;
        channel.invokeMethod(QLatin1String(method), QVariant(), [&](const MethodReply& r) { reply = r; });
        EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }));
        // If no reply arrived in time, a default MethodReply is returned so the caller can go on
        // past the recorded failure.
        return reply.value_or(MethodReply{});
    }

    QTemporaryDir home;
    std::vector<std::pair<const char*, QByteArray>> saved;
    MessengerLink link;
    PluginRegistry registry{link.hostSide()};
    MethodChannel channel{link.interfaceSide(), QString::fromLatin1(protocol::kChannel)};
};

TEST_F(LocationsPluginTest, AnswersTheXdgFoldersAndCreatesTheApplicationsOwn) {
    QFile userDirs(home.filePath(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
    // user-dirs.dirs maps the documents and download folders to names unlike their defaults, which
    // shows the plugin reads this file. %1 is replaced by the temporary home.
    userDirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1/Papers\"\nXDG_DOWNLOAD_DIR=\"%1/Fetched\"\n")
                       .arg(home.path())
                       .toUtf8());
    userDirs.close();

    struct Case {
        const char* method;
        QString path;
        bool created;
    };
    // created records whether the folder must exist afterwards. The application folders are made
    // by the plugin, the temporary one exists from SetUp, and the documents and downloads paths
    // are only reported.
    const Case cases[] = {
        {protocol::kGetTemporaryDirectory, home.filePath(QStringLiteral("tmp")), true},
        {protocol::kGetApplicationSupportDirectory, home.filePath(QStringLiteral("data/KelvoVPN/KelvoVPN")), true},
        {protocol::kGetApplicationCacheDirectory, home.filePath(QStringLiteral("cache/KelvoVPN/KelvoVPN")), true},
        {protocol::kGetApplicationDocumentsDirectory, home.filePath(QStringLiteral("Papers")), false},
        {protocol::kGetDownloadsDirectory, home.filePath(QStringLiteral("Fetched")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const MethodReply reply = call(c.method);
        ASSERT_EQ(reply.kind, MethodReply::Kind::Success);
        EXPECT_EQ(reply.result.toString(), c.path);
        EXPECT_EQ(QFileInfo(c.path).isDir(), c.created);
    }
}

TEST_F(LocationsPluginTest, AnApplicationFolderThatCannotBeCreatedFailsAndOtherNamesAreUnknown) {
    QFile blocker(home.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Pointing the data variable at a regular file makes the application support folder impossible
    // to create, since its parent is not a directory.
    qputenv("XDG_DATA_HOME", blocker.fileName().toUtf8());
    const MethodReply refused = call(protocol::kGetApplicationSupportDirectory);
    ASSERT_EQ(refused.kind, MethodReply::Kind::Error);
    EXPECT_EQ(refused.error.code, QLatin1String(protocol::kDirectoryUnavailable));

    // A method the plugin does not know answers NotImplemented rather than an error.
    EXPECT_EQ(call("getLibraryDirectory").kind, MethodReply::Kind::NotImplemented);
}

} // namespace
