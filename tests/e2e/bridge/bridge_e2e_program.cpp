// Driven by bridge_e2e_test.sh: the bridge holds a configuration saved with
// the real tunnel service, starts it towards a wireguard-go server and must
// report the verified handshake, then stop and clear everything.
#include "apple_vpn_bridge.h"
#include "qt_timer_factory.h"
#include "saved_tunnel_holder.h"
#include "system_clock.h"

#include "host/shared/keychain_vault.h"
#include "platform/channels/event_channel.h"
#include "platform/channels/messenger_link.h"
#include "platform/channels/method_channel.h"
#include "platform/keychain/keychain.h"
#include "platform/netext/client/tunnel_service_client.h"

#include "qt_test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvo::bridge {
namespace {

using channels::MethodReply;
using Kind = channels::MethodReply::Kind;
using kelvo::testing::waitUntil;

// Name of the saved configuration; clearCredentials must remove a configuration of this name from
// the service.
const QString kConfigurationName = QStringLiteral("kv-bridge-e2e");
// Written into the stored payload and expected back as endpoint_id in the connected event.
const QString kEndpointId = QStringLiteral("kv-e2e-1");
// Reaching connected needs a real handshake, so this wait is far longer than the 5000 ms default
// of call.
constexpr int kConnectWaitMs = 40000;

// A settings opener that does nothing, needed only to fill the bridge's services.
class NoSettings final : public SettingsOpener {
public:
    void openNetworkSettings() override {}
};

// EXPECT_FALSE is not fatal: a missing variable is recorded as a failure and its empty value is
// still returned, so the test fails later at the step that uses it.
QString environment(const char* name) {
    const QString value = qEnvironmentVariable(name);
    EXPECT_FALSE(value.isEmpty()) << name << " is not set";
    return value;
}

// The tunnel addresses in this payload must match the allowed-ips given to the server's peer entry
// in the test, or no traffic passes.
QByteArray storedPayload(const QString& endpoint, const QString& serverPublicKey) {
    return QStringLiteral(R"({"endpointID":"%1","endpoint":"%2","serverPublicKey":"%3",)"
                          R"("address":"10.0.0.2/32","ipv6Address":"fd00::2/128",)"
                          R"("dns":["10.0.0.1"],"mtu":1420,"keepalive":25})")
        .arg(kEndpointId, endpoint, serverPublicKey)
        .toUtf8();
}

class BridgeEndToEnd : public ::testing::Test {
protected:
    BridgeEndToEnd() {
        connect();
        bridge = std::make_unique<AppleVPNBridge>(
            link.hostSide(), BridgeServices{clock, timers, notifications, defaults, settings,
                                            keychain::Keychain::system()});
    }

    // Forwards the client's status changes to the notifier that is handed to the bridge in its
    // services.
    void connect() {
        QObject::connect(&client, &netext::TunnelServiceClient::statusDidChange, &notifications,
                         &TunnelStatusNotifier::post);
    }

    // Calls a vpn-channel method with no arguments and spins until the reply arrives. On timeout
    // the failure is recorded and a notImplemented reply is returned, so the caller's check on the
    // kind fails rather than reading an empty optional.
    MethodReply call(const QString& method, int timeoutMs = 5000) {
        std::optional<MethodReply> reply;
        vpn.invokeMethod(method, QVariant(), [&](const MethodReply& r) { reply = r; });
        EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }, timeoutMs)) << method.toStdString();
        return reply.value_or(MethodReply::notImplemented());
    }

    QStringList phases() const {
        QStringList out;
        for (const QVariant& event : events)
            out << event.toMap().value(QStringLiteral("phase")).toString();
        return out;
    }

    // Returns the earliest event of that phase, which is the one the connected checks inspect.
    std::optional<QVariantMap> firstEventWithPhase(const QString& phase) const {
        for (const QVariant& event : events)
            if (event.toMap().value(QStringLiteral("phase")) == phase)
                return event.toMap();
        return std::nullopt;
    }

    QTemporaryDir dir;
    // Defaults live in an INI file inside the temporary directory, so each run starts empty and
    // leaves nothing behind.
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    SystemClock clock;
    QtTimerFactory timers;
    TunnelStatusNotifier notifications;
    NoSettings settings;
    netext::TunnelServiceClient client;
    channels::MessengerLink link;
    // Members are built in declaration order, and the bridge is created in the constructor body
    // after all of them, so link, notifier and both channels already exist when it is made.
    std::unique_ptr<AppleVPNBridge> bridge;
    channels::MethodChannel vpn{link.interfaceSide(), QStringLiteral("com.kelvovpn/vpn")};
    channels::EventChannel status{link.interfaceSide(), QStringLiteral("com.kelvovpn/vpn_status")};
    QVariantList events;
};

TEST_F(BridgeEndToEnd, HeldTunnelIsVerifiedThenStoppedAndCleared) {
    // The test expects an event soon after listening, before anything has been started; waiting
    // for it ensures the subscription is live.
    status.listen(QVariant(), {[this](const QVariant& event) { events.append(event); }, {}, {}});
    ASSERT_TRUE(waitUntil([&] { return !events.isEmpty(); }));

    // The server learns the device key that the bridge creates.
    const MethodReply key = call(QStringLiteral("getPublicKey"));
    ASSERT_EQ(key.kind, Kind::Success) << key.error.code.toStdString();
    // Adds the device key as a peer of the server's interface inside the server's network
    // namespace, allowing exactly the payload's addresses; a non-zero exit status stops the test.
    const int wgStatus = QProcess::execute(
        QStringLiteral("ip"),
        {QStringLiteral("netns"), QStringLiteral("exec"), environment("KVBR_SERVER_NS"),
         QStringLiteral("wg"), QStringLiteral("set"), environment("KVBR_SERVER_INTERFACE"),
         QStringLiteral("peer"), key.result.toString(), QStringLiteral("allowed-ips"),
         QStringLiteral("10.0.0.2/32,fd00::2/128")});
    ASSERT_EQ(wgStatus, 0);

    // The outer optional records whether the callback ran, and the inner one holds the error, if
    // any.
    std::optional<std::optional<netext::ProviderError>> saved;
    client.saveConfiguration(
        {kConfigurationName,
         {{QStringLiteral("payload"), storedPayload(environment("KVBR_SERVER_ENDPOINT"),
                                                    environment("KVBR_SERVER_PUBLIC_KEY"))}}},
        [&](std::optional<netext::ProviderError> error) { saved = error; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    ASSERT_FALSE(saved->has_value()) << (*saved)->message;

    std::optional<bool> held;
    // The callback reports whether the saved tunnel is now held; only a true result lets the test
    // go on to wait for connected.
    holdSavedTunnel(*bridge, client, kConfigurationName, true, [&](bool h) { held = h; });
    ASSERT_TRUE(waitUntil([&] { return held.has_value(); }));
    ASSERT_TRUE(*held);

    ASSERT_TRUE(waitUntil([&] { return firstEventWithPhase(QStringLiteral("connected")).has_value(); },
                          kConnectWaitMs))
        << phases().join(QLatin1Char(' ')).toStdString();
    const QStringList seen = phases();
    // connecting must be present and must come before connected in the event order.
    const qsizetype connecting = seen.indexOf(QStringLiteral("connecting"));
    ASSERT_GE(connecting, 0);
    EXPECT_LT(connecting, seen.indexOf(QStringLiteral("connected")));
    const QVariantMap connected = *firstEventWithPhase(QStringLiteral("connected"));
    EXPECT_EQ(connected.value(QStringLiteral("endpoint_id")), kEndpointId);
    const QVariant handshakeAt = connected.value(QStringLiteral("handshake_at"));
    EXPECT_EQ(handshakeAt.typeId(), QMetaType::LongLong);
    // handshake_at is in milliseconds since the epoch and must lie within 180000 ms, three
    // minutes, of the current time.
    EXPECT_LT(std::llabs(handshakeAt.toLongLong() - QDateTime::currentMSecsSinceEpoch()), 180000);

    const MethodReply stopped = call(QStringLiteral("disconnect"), 10000);
    ASSERT_EQ(stopped.kind, Kind::Success) << stopped.error.code.toStdString();
    // disconnect succeeds with no result value.
    EXPECT_FALSE(stopped.result.isValid());
    // Only the latest event is checked, so disconnected must be the current phase, not merely one
    // seen earlier.
    ASSERT_TRUE(waitUntil([&] {
        return events.last().toMap().value(QStringLiteral("phase")) == QStringLiteral("disconnected");
    }));

    const MethodReply cleared = call(QStringLiteral("clearCredentials"), 10000);
    ASSERT_EQ(cleared.kind, Kind::Success) << cleared.error.code.toStdString();
    std::optional<QStringList> names;
    // Collects the names of every configuration the service still holds after the clear.
    client.loadAllConfigurations([&](QList<netext::TunnelProviderConfiguration> configurations,
                                     std::optional<netext::ProviderError>) {
        QStringList found;
        for (const auto& configuration : configurations)
            found << configuration.name;
        names = found;
    });
    ASSERT_TRUE(waitUntil([&] { return names.has_value(); }));
    EXPECT_FALSE(names->contains(kConfigurationName));
    // Both the private key entry and the session entry must read successfully and be empty after
    // clearCredentials.
    const KeychainVault vault;
    EXPECT_EQ(vault.read(KeychainVault::kPrivateKeyAccount).value(), std::nullopt);
    EXPECT_EQ(vault.read(KeychainVault::kSessionAccount).value(), std::nullopt);
}

} // namespace
} // namespace kelvo::bridge

int main(int argc, char** argv) {
    // The QCoreApplication has to exist before the tests run so that waitUntil can process channel
    // replies and timers.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
