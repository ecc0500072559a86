// The host's client library against the real service (fake extension).
#include "service_fixture.h"

#include "platform/netext/client/tunnel_service_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

using namespace kelvo::netext;
using namespace kelvo::netext::testing;

namespace {

// Polls done while letting Qt deliver events for up to 20 ms per round, so the client's replies
// and signals can arrive on this thread. It returns one last check of done, so a condition that
// turns true just as timeoutMs runs out still counts. The default wait is ten seconds.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

using TunnelServiceClientTest = ServiceFixture;

TEST_F(TunnelServiceClientTest, DrivesATunnelThroughItsStatesAndRelaysMessages)
{
    TunnelServiceClient client(QString::fromStdString(socketPath()));
    ASSERT_TRUE(client.isConnected());

    TunnelProviderConfiguration configuration;
    configuration.name = "home";
    configuration.extension = KELVO_FAKE_EXTENSION_NAME;
    configuration.providerConfiguration = {{"payload", QByteArray("\x01\x02", 2)}, {"mode", QString("ok")},
                                           {"settings", QString(R"({"tunnelRemoteAddress":"127.0.0.1","mtu":1400})")}};
    // The outer optional records that the callback ran at all; the inner one is the error it
    // reported, empty on success.
    std::optional<std::optional<ProviderError>> saved;
    client.saveConfiguration(configuration, [&](std::optional<ProviderError> e) { saved = e; });
    ASSERT_TRUE(spinUntil([&] { return saved.has_value(); }));
    EXPECT_FALSE(*saved);

    QList<TunnelProviderConfiguration> loaded;
    bool loadedDone = false;
    client.loadAllConfigurations([&](QList<TunnelProviderConfiguration> list, std::optional<ProviderError>) {
        loaded = list;
        loadedDone = true;
    });
    ASSERT_TRUE(spinUntil([&] { return loadedDone; }));
    ASSERT_EQ(loaded.size(), 1);
    // The payload must come back as a QByteArray and the mode as a QString, so bytes and text keep
    // their types through the service.
    EXPECT_EQ(loaded[0].providerConfiguration.value("payload").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(loaded[0].providerConfiguration.value("payload").toByteArray(), QByteArray("\x01\x02", 2));
    EXPECT_EQ(loaded[0].providerConfiguration.value("mode").typeId(), QMetaType::QString);

    TunnelConnection* connection = client.connection("home");
    // Repeated lookups by name must give back the same connection object, which the status waits
    // below rely on.
    EXPECT_EQ(client.connection("home"), connection);
    // The connection learns its status asynchronously, so the test waits for it to settle at
    // Disconnected before acting on it.
    ASSERT_TRUE(spinUntil([&] { return connection->status() == VpnStatus::Disconnected; }));

    // Not connected: the send fails at once and the handler never runs.
    bool handlerRan = false;
    // The error is the call's own return value; code 6 matches the service's reply to a message
    // for a tunnel that isn't running.
    auto refused = connection->sendProviderMessage("hello", [&](std::optional<QByteArray>) { handlerRan = true; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 6);

    std::vector<VpnStatus> seen;
    // Connected before the start so the very first transition is recorded; seen.front() must then
    // be Connecting, not Connected.
    QObject::connect(&client, &TunnelServiceClient::statusDidChange,
                     [&](TunnelConnection* changed) { seen.push_back(changed->status()); });
    // startTunnel and stopTunnel return an error only when refused; an empty result is what a
    // start that goes ahead gives here.
    EXPECT_FALSE(connection->startTunnel());
    ASSERT_TRUE(spinUntil([&] { return connection->status() == VpnStatus::Connected; }));
    EXPECT_EQ(seen.front(), VpnStatus::Connecting);

    std::optional<std::optional<QByteArray>> reply;
    // Once connected, the fake extension echoes the message, so the reply must equal what was
    // sent.
    EXPECT_FALSE(connection->sendProviderMessage("hello", [&](std::optional<QByteArray> r) { reply = r; }));
    ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(*reply, QByteArray("hello"));

    EXPECT_FALSE(connection->stopTunnel());
    ASSERT_TRUE(spinUntil([&] { return connection->status() == VpnStatus::Disconnected; }));
    EXPECT_FALSE(connection->lastError());
    // Checked only at the end, after every event loop run, to show that the refused send never
    // calls its handler later.
    EXPECT_FALSE(handlerRan);
}

TEST_F(TunnelServiceClientTest, LoadsEveryConfigurationAcrossListPages)
{
    TunnelServiceClient client(QString::fromStdString(socketPath()));
    // Each one fills over a third of a frame: a list page holds two of them.
    const QString filler(static_cast<qsizetype>(kMaxConfigValueBytes - 2048), QLatin1Char('f'));
    // Three such configurations force at least a second list page; each save is awaited before the
    // next one starts.
    for (const char* name : {"a", "b", "c"}) {
        TunnelProviderConfiguration configuration;
        configuration.name = name;
        configuration.providerConfiguration = {{"one", filler}, {"two", filler}};
        std::optional<std::optional<ProviderError>> saved;
        client.saveConfiguration(configuration, [&](std::optional<ProviderError> e) { saved = e; });
        ASSERT_TRUE(spinUntil([&] { return saved.has_value(); }));
        // The message is streamed only when the assertion fails, so it is read only when saved
        // holds an error.
        ASSERT_FALSE(*saved) << (*saved)->message;
    }
    QStringList names;
    bool done = false;
    // The callback must run once with the whole list merged from every page, holding a, b and c in
    // that order.
    client.loadAllConfigurations([&](QList<TunnelProviderConfiguration> list, std::optional<ProviderError> error) {
        EXPECT_FALSE(error);
        for (const auto& configuration : list)
            names.append(configuration.name);
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(names, QStringList({"a", "b", "c"}));
}

} // namespace
