/*
 * Tests PluginRegistry on the host side of a link. registerPlugin runs the plugin's setup callback
 * with a registrar named after the plugin, and the channels it creates on the registrar's
 * messenger serve the interface side. A name that is already registered is rejected without
 * running its callback, and a callback that throws makes registration fail and leaves the plugin
 * unlisted.
 */
#include "platform/channels/messenger_link.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/plugin_registry.h"

#include "qt_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kelvo::channels;

TEST(PluginRegistry, RegistersServesAndGuardsRegistrations) {
    MessengerLink link;
    PluginRegistry registry(link.hostSide());

    EXPECT_TRUE(registry.registerPlugin("echo", [](PluginRegistrar* registrar) {
        EXPECT_EQ(registrar->pluginName(), "echo");
        MethodChannel(registrar->messenger(), "test/echo")
            .setMethodCallHandler([](const MethodCall& call, MethodResult result) { result.success(call.arguments); });
    }));
    // Duplicate name: returns false, and FAIL inside the callback proves the callback is never
    // invoked.
    EXPECT_FALSE(registry.registerPlugin("echo", [](PluginRegistrar*) { FAIL() << "must not run"; }));
    // A throwing setup callback is caught and reported as a false return rather than being
    // propagated to the caller.
    EXPECT_FALSE(registry.registerPlugin("broken", [](PluginRegistrar*) { throw std::runtime_error("no backend"); }));

    EXPECT_TRUE(registry.hasPlugin("echo"));
    EXPECT_FALSE(registry.hasPlugin("broken"));
    EXPECT_EQ(registry.pluginNames(), QStringList{"echo"});
    // Even after its failed registration, registrarFor still returns a registrar for "broken",
    // while hasPlugin reports false.
    EXPECT_NE(registry.registrarFor("broken"), nullptr) << "a failed registration leaves the name free";

    // The echo plugin's handler was installed on the host side, so the interface side sees a
    // handler registered for "test/echo".
    EXPECT_TRUE(link.interfaceSide()->peerHasMessageHandler("test/echo"));
    QFuture<QVariant> reply = MethodChannel(link.interfaceSide(), "test/echo").call("x", "hello");
    ASSERT_TRUE(kelvo::testing::waitFor(reply));
    EXPECT_EQ(reply.result(), QVariant("hello"));
}
