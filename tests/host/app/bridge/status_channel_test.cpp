/*
 * Drives the bridge's status event channel, disconnect and first-run reset through BridgeFixture.
 * ManualTime steps the clock, and a posted notification stands in for a system status change.
 * Listeners collect deliveries in Events, and waitUntil or drainEvents lets queued events arrive
 * before counts are checked. holdTunnel installs a fake tunnel manager at a chosen status, which
 * leads to a new published snapshot. FirstRunTest creates and destroys bridges over a shared
 * backend and user-defaults file to show the one-time keychain reset and its retry.
 */
#include "bridge_fixture.h"

#include "platform/keychain/keychain_status.h"

#include "qt_test_support.h"

namespace kelvo::bridge::testing {
namespace {

using channels::MethodReply;
using Kind = channels::MethodReply::Kind;
using kelvo::testing::drainEvents;
using kelvo::testing::waitUntil;

// Only the first of the three callbacks is set; each delivered event is appended in order.
struct Events {
    QVariantList received;
    channels::EventCallbacks callbacks() {
        return {[this](const QVariant& event) { received.append(event); }, {}, {}};
    }
};

class StatusChannelTest : public BridgeFixture {
protected:
    StatusChannelTest() { createBridge(); }
};

TEST_F(StatusChannelTest, ListenerGetsTheSnapshotAtOnceAndEveryPublication) {
    Events events;
    // A new listener gets the current snapshot straight away, before anything is published.
    status.listen(QVariant(), events.callbacks());
    ASSERT_TRUE(waitUntil([&] { return events.received.size() == 1; }));
    EXPECT_EQ(events.received[0], QVariant(phaseMap("disconnected")));

    // Even with no configuration held, a notification republishes, so a second, identical
    // disconnected event arrives.
    notifications.post(); // no configuration held
    ASSERT_TRUE(waitUntil([&] { return events.received.size() == 2; }));
    EXPECT_EQ(events.received[1], QVariant(phaseMap("disconnected")));

    // The held configuration's payload supplies endpoint_id, so the connecting event carries
    // kFixtureEndpointId.
    auto manager = holdTunnel(TunnelStatus::Connecting);
    ASSERT_TRUE(waitUntil([&] { return events.received.size() == 3; }));
    EXPECT_EQ(events.received[2],
              QVariant(QVariantMap{{QStringLiteral("phase"), QStringLiteral("connecting")},
                                   {QStringLiteral("endpoint_id"), kFixtureEndpointId}}));
}

TEST_F(StatusChannelTest, SecondListenerReplacesTheFirst) {
    Events first;
    Events second;
    status.listen(QVariant(), first.callbacks());
    ASSERT_TRUE(waitUntil([&] { return first.received.size() == 1; }));
    // A second EventChannel on the same side and channel name takes over the sink. The first
    // listener keeps its initial snapshot but gets nothing more.
    channels::EventChannel other(link.interfaceSide(), QStringLiteral("com.kelvovpn/vpn_status"));
    other.listen(QVariant(), second.callbacks());
    ASSERT_TRUE(waitUntil([&] { return second.received.size() == 1; }));

    holdTunnel(TunnelStatus::Disconnecting);
    ASSERT_TRUE(waitUntil([&] { return second.received.size() == 2; }));
    // Draining lets any event wrongly queued for the first listener arrive before its count is
    // checked.
    drainEvents();
    EXPECT_EQ(first.received.size(), 1);
}

TEST_F(StatusChannelTest, CancelDropsTheSinkButKeepsTheSnapshot) {
    Events events;
    status.listen(QVariant(), events.callbacks());
    ASSERT_TRUE(waitUntil([&] { return events.received.size() == 1; }));
    // Cancel drops only the listener. The bridge still tracks status, as the later getStatus reply
    // shows.
    status.cancel();
    drainEvents();
    holdTunnel(TunnelStatus::Connecting);
    drainEvents();
    EXPECT_EQ(events.received.size(), 1);
    const MethodReply reply = callVpn(QStringLiteral("getStatus"));
    EXPECT_EQ(reply.result.toMap().value(QStringLiteral("phase")), QStringLiteral("connecting"));
}

TEST_F(StatusChannelTest, DisconnectWithoutConfigurationAnswersAtOnce) {
    Events events;
    status.listen(QVariant(), events.callbacks());
    ASSERT_TRUE(waitUntil([&] { return events.received.size() == 1; }));
    // With no configuration held there is nothing to stop, so disconnect succeeds at once and
    // publishes disconnected.
    const MethodReply reply = callVpn(QStringLiteral("disconnect"));
    ASSERT_EQ(reply.kind, Kind::Success);
    EXPECT_FALSE(reply.result.isValid());
    ASSERT_TRUE(waitUntil([&] { return events.received.size() == 2; }));
    EXPECT_EQ(events.received[1], QVariant(phaseMap("disconnected")));
}

TEST_F(StatusChannelTest, DisconnectStopsTheTunnelAndWaitsForIt) {
    auto manager = holdTunnel(TunnelStatus::Connected);
    // The returned holder stays empty until the reply arrives, which lets the test step time while
    // disconnect waits.
    auto reply = callLater(QStringLiteral("disconnect"));
    EXPECT_EQ(manager->stopCalls, 1);
    manager->currentStatus = TunnelStatus::Disconnecting;
    // After 1500 ms the tunnel is still disconnecting, so no reply may be sent yet. Once the
    // status reads Disconnected, the next 100 ms step lets the wait finish.
    time.advance(1500);
    drainEvents();
    EXPECT_FALSE(reply->has_value());
    manager->currentStatus = TunnelStatus::Disconnected;
    time.advance(100);
    ASSERT_TRUE(waitUntil([&] { return reply->has_value(); }));
    EXPECT_EQ((*reply)->kind, Kind::Success);
    EXPECT_EQ(bridge->snapshot().value(QStringLiteral("phase")), QStringLiteral("disconnected"));
}

TEST_F(StatusChannelTest, DisconnectGivesUpAfterFiveSecondsWithoutPublishing) {
    auto manager = holdTunnel(TunnelStatus::Disconnecting);
    Events events;
    status.listen(QVariant(), events.callbacks());
    ASSERT_TRUE(waitUntil([&] { return events.received.size() == 1; }));
    auto reply = callLater(QStringLiteral("disconnect"));
    // 4900 ms plus 100 ms is exactly five seconds; the error reply comes at that mark and not
    // before.
    time.advance(4900);
    drainEvents();
    EXPECT_FALSE(reply->has_value());
    time.advance(100);
    ASSERT_TRUE(waitUntil([&] { return reply->has_value(); }));
    ASSERT_EQ((*reply)->kind, Kind::Error);
    EXPECT_EQ((*reply)->error.code, QStringLiteral("tunnel_stop"));
    EXPECT_EQ((*reply)->error.message, QStringLiteral("Stop the VPN in system settings."));
    EXPECT_FALSE((*reply)->error.details.isValid());
    // Giving up publishes no status, so the listener still holds only its initial snapshot.
    drainEvents();
    EXPECT_EQ(events.received.size(), 1);
}

TEST_F(StatusChannelTest, TeardownStopsTheTimerAndTheObserver) {
    auto manager = holdTunnel(TunnelStatus::Connecting);
    // Holding a connecting tunnel runs one timer. Destroying the bridge must remove it and stop
    // reacting to notifications, so later changes and time steps send no query to the tunnel.
    EXPECT_EQ(time.liveTimers(), 1);
    bridge.reset();
    EXPECT_EQ(time.liveTimers(), 0);
    manager->currentStatus = TunnelStatus::Connected;
    notifications.post();
    time.advance(10000);
    EXPECT_TRUE(manager->sentMessages.empty());
}

// The first start clears what an earlier installation left in the keychain.
class FirstRunTest : public BridgeFixture {};

TEST_F(FirstRunTest, ResetRunsOnceAndIsRetriedAfterAFailure) {
    // The bridge writes this user-defaults key only after a reset that succeeded.
    const char* flag = AppleVPNBridge::kKeychainInitializedKey;
    storeRaw("wireguard-private", QByteArray(32, 'k'));
    storeRaw("session", "left over");

    // With removal failing, the reset cannot finish, so the flag stays unset and the old key
    // remains for the next bridge to retry.
    backend->forceStatus(keychain::MemoryKeychainBackend::Operation::remove,
                         keychain::errSecInteractionNotAllowed);
    createBridge();
    bridge.reset();
    EXPECT_FALSE(userDefaults->contains(QLatin1String(flag)));
    EXPECT_TRUE(storedRaw("wireguard-private").has_value());

    backend->forceStatus(keychain::MemoryKeychainBackend::Operation::remove, std::nullopt);
    // Once removal works, the reset clears both entries and sets the flag to true.
    createBridge();
    bridge.reset();
    EXPECT_TRUE(userDefaults->value(QLatin1String(flag)).toBool());
    EXPECT_FALSE(storedRaw("wireguard-private").has_value());
    EXPECT_FALSE(storedRaw("session").has_value());

    // With the flag set, a later bridge leaves newly stored entries alone.
    storeRaw("session", "kept");
    createBridge();
    EXPECT_EQ(storedRaw("session"), std::optional<QByteArray>("kept"));
}

TEST_F(FirstRunTest, FlagIsKeptInTheUserDefaultsFile) {
    createBridge();
    bridge.reset();
    // Rereading the file in INI format shows the flag was saved to the file, not only kept in
    // memory.
    QSettings reread(userDefaults->fileName(), QSettings::IniFormat);
    EXPECT_TRUE(reread.value(QLatin1String(AppleVPNBridge::kKeychainInitializedKey)).toBool());
}

} // namespace
} // namespace kelvo::bridge::testing
