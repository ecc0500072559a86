/*
 * Registers the platform plugins on a registry bound to the host side of an in-process messenger
 * link and checks the three expected plugin names in order. It then calls the locations channel
 * from the interface side, which shows that a method call crosses the link and comes back with a
 * non-empty directory.
 */
#include "pluginregistration.h"

#include "platform/channels/messenger_link.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/plugin_registry.h"
#include "platform/locations/locations_protocol.h"

#include "qt_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace kelvo::channels;

TEST(PluginRegistration, SecureStorageLocationsAndPreferencesAreServed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    MessengerLink link;
    PluginRegistry registry(link.hostSide());
    registerPlatformPlugins(registry, folder.filePath(QStringLiteral("preferences.json")));
    EXPECT_EQ(registry.pluginNames(),
              (QStringList{QStringLiteral("locations"), QStringLiteral("secure_storage"),
                           QStringLiteral("shared_preferences")}));

    // The locations channel answers from the host's end of the link.
    const MethodChannel locations(link.interfaceSide(),
                                  QString::fromLatin1(kelvo::locations::protocol::kChannel));
    std::optional<MethodReply> reply;
    locations.invokeMethod(QString::fromLatin1(kelvo::locations::protocol::kGetTemporaryDirectory),
                           QVariant(), [&](const MethodReply &r) { reply = r; });
    // The reply comes back through the link rather than during invokeMethod, so the test waits for
    // the callback to fill the optional before reading it.
    ASSERT_TRUE(kelvo::testing::waitUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->kind, MethodReply::Kind::Success);
    EXPECT_FALSE(reply->result.toString().isEmpty());
}

} // namespace
