/*
 * Tests TunnelStatusReporter on its own against FakeTunnelManager, with ManualTime passed for both
 * constructor arguments so the test controls time and timers. The reporter holds a manager and
 * reads its status on refresh, turning it into a phase map. It adds endpoint_id from the
 * configuration's payload and, when connected, queries the tunnel for its last handshake time. A
 * listener gets the current snapshot at once and every later publication. Timer ticks repeat the
 * refresh while the tunnel is up, enforce a deadline after recordStart, and drive stopAndWait
 * until the tunnel is down or five seconds pass.
 */
#include "fake_tunnel_manager.h"
#include "manual_time.h"
#include "payload_fixture.h"
#include "tunnel_status_reporter.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo::bridge {
namespace {

using testing::FakeTunnelManager;
using testing::ManualTime;

// These are the three user-facing messages: handshake too old or missing, query send failed, and
// connection deadline missed.
const QString kWaiting = QStringLiteral("Waiting for a recent WireGuard handshake.");
const QString kCouldNotVerify = QStringLiteral("Could not verify the VPN connection.");
const QString kNoHandshake = QStringLiteral(
    "No WireGuard handshake was received. Check server readiness and network access.");

QVariantMap phaseOnly(const char* phase) { return {{QStringLiteral("phase"), QString::fromLatin1(phase)}}; }

QVariantMap withEndpoint(QVariantMap map) {
    map.insert(QStringLiteral("endpoint_id"), testing::kFixtureEndpointId);
    return map;
}

class ReporterTest : public ::testing::Test {
protected:
    // published is cleared because setListener publishes the initial snapshot at once, and tests
    // count only what comes afterwards.
    ReporterTest() {
        manager->configuration = testing::providerConfigurationWith(testing::validStoredPayload());
        reporter.setListener([this](const QVariantMap& map) { published.push_back(map); });
        published.clear();
    }

    // The status is set before hold so the next refresh reads it.
    void holdWithStatus(TunnelStatus status) {
        manager->currentStatus = status;
        reporter.hold(manager);
    }

    ManualTime time;
    TunnelStatusReporter reporter{time, time};
    std::shared_ptr<FakeTunnelManager> manager = std::make_shared<FakeTunnelManager>();
    std::vector<QVariantMap> published;
};

TEST_F(ReporterTest, ListenerGetsTheCurrentSnapshotAtOnce) {
    std::vector<QVariantMap> seen;
    reporter.setListener([&](const QVariantMap& map) { seen.push_back(map); });
    // The listener runs synchronously inside setListener, before any refresh.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], phaseOnly("disconnected"));
}

TEST_F(ReporterTest, RefreshWithoutConfigurationPublishesDisconnected) {
    reporter.refresh();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], phaseOnly("disconnected"));
    // While disconnected, no timer is created.
    EXPECT_EQ(time.timersCreated(), 0);
}

TEST_F(ReporterTest, EndpointIdComesOnlyFromABytePayloadThatDecodes) {
    struct Case {
        const char* name;
        std::optional<QVariantMap> configuration;
        bool expectEndpoint;
    };
    // Changing mtu from 1420 to 1500 keeps the JSON valid but makes the payload fail validation.
    const QByteArray wrongMtu = testing::validStoredPayload().replace("1420", "1500");
    // Only payload bytes that parse and validate give an endpoint id. The same JSON as a string,
    // bad JSON, a missing key or a configuration that is not a tunnel-provider protocol (nullopt)
    // all give a bare phase.
    const Case cases[] = {
        {"valid bytes", testing::providerConfigurationWith(testing::validStoredPayload()), true},
        {"payload as text",
         testing::providerConfigurationWith(QString::fromUtf8(testing::validStoredPayload())), false},
        {"payload fails validation", testing::providerConfigurationWith(wrongMtu), false},
        {"payload not JSON", testing::providerConfigurationWith(QByteArray("{")), false},
        {"no payload entry", QVariantMap{}, false},
        {"not a tunnel-provider protocol", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->configuration = c.configuration;
        holdWithStatus(TunnelStatus::Connecting);
        reporter.refresh();
        const QVariantMap expected = phaseOnly("connecting");
        EXPECT_EQ(reporter.snapshot(), c.expectEndpoint ? withEndpoint(expected) : expected);
    }
}

TEST_F(ReporterTest, StatusMapsFollowTheConnection) {
    struct Case {
        TunnelStatus status;
        const char* phase;
    };
    // Invalid reads as disconnected and Reasserting as connecting. Connected is left out because
    // it depends on a handshake reply, tested next.
    const Case cases[] = {
        {TunnelStatus::Invalid, "disconnected"},     {TunnelStatus::Disconnected, "disconnected"},
        {TunnelStatus::Connecting, "connecting"},    {TunnelStatus::Reasserting, "connecting"},
        {TunnelStatus::Disconnecting, "disconnecting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        holdWithStatus(c.status);
        reporter.refresh();
        EXPECT_EQ(published.back(), withEndpoint(phaseOnly(c.phase)));
    }
}

// Each handshake reply, answered for a connected tunnel, and the status it yields.
TEST_F(ReporterTest, HandshakeRepliesAreAcceptedOnlyWithin180Seconds) {
    const qint64 now = time.nowMs();
    // Builds a reply body whose handshake_at is a millisecond time.
    auto at = [](qint64 ms) { return QByteArray(R"({"handshake_at":)") + QByteArray::number(ms) + '}'; };
    struct Case {
        const char* name;
        std::optional<QByteArray> reply;
        std::optional<qint64> accepted;
    };
    // The window is exclusive at 180000 ms on both sides: 179999 ms old passes, 180000 ms old
    // fails, and 10000 ms ahead passes. Zero, negative, textual, non-object, missing and huge
    // values fail. A fraction such as (now-1000).75 is truncated to now-1000.
    const Case cases[] = {
        {"179999 ms old", at(now - 179999), now - 179999},
        {"180000 ms old", at(now - 180000), std::nullopt},
        {"10 s in the future", at(now + 10000), now + 10000},
        {"180000 ms in the future", at(now + 180000), std::nullopt},
        {"zero", at(0), std::nullopt},
        {"negative", at(-5), std::nullopt},
        {"fraction truncated", QByteArray(R"({"handshake_at":)") + QByteArray::number(now - 1000) +
                                   ".75}",
         now - 1000},
        {"number as text", QByteArray(R"({"handshake_at":")") + QByteArray::number(now) + "\"}",
         std::nullopt},
        {"empty object", QByteArray("{}"), std::nullopt},
        {"not JSON", QByteArray("handshake"), std::nullopt},
        {"not an object", QByteArray("[") + QByteArray::number(now) + ']', std::nullopt},
        {"huge number", QByteArray(R"({"handshake_at":1e300})"), std::nullopt},
        {"no data", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holdWithStatus(TunnelStatus::Connected);
        reporter.refresh();
        ASSERT_EQ(manager->pendingReplies.size(), 1u);
        // The query is the single byte 0x01.
        EXPECT_EQ(manager->sentMessages.back(), QByteArray(1, '\x01'));
        manager->reply(c.reply);
        QVariantMap expected;
        // An accepted time yields connected with handshake_at. Any rejected reply keeps the report
        // at connecting with the waiting message.
        if (c.accepted) {
            expected = phaseOnly("connected");
            expected.insert(QStringLiteral("handshake_at"), QVariant::fromValue<qint64>(*c.accepted));
        } else {
            expected = phaseOnly("connecting");
            expected.insert(QStringLiteral("message"), kWaiting);
        }
        EXPECT_EQ(published.back(), withEndpoint(expected));
        // handshake_at must be a qint64 (LongLong), not the JSON parser's double, and absent when
        // the reply was rejected.
        EXPECT_EQ(published.back().value(QStringLiteral("handshake_at")).typeId(),
                  c.accepted ? QMetaType::LongLong : QMetaType::UnknownType);
    }
}

TEST_F(ReporterTest, OnlyOneHandshakeQueryIsInFlight) {
    holdWithStatus(TunnelStatus::Connected);
    reporter.refresh();
    ASSERT_EQ(time.timersCreated(), 1);
    const size_t publishedBefore = published.size();
    // While a query is out, refresh sends no second query, publishes nothing and creates no second
    // timer.
    reporter.refresh(); // a status notification while the query is out
    EXPECT_EQ(manager->sentMessages.size(), 1u);
    EXPECT_EQ(published.size(), publishedBefore);
    EXPECT_EQ(time.timersCreated(), 1);

    // Any reply, even one without a handshake, ends the in-flight state, so the next refresh
    // queries again.
    manager->reply(QByteArray("{}"));
    reporter.refresh();
    EXPECT_EQ(manager->sentMessages.size(), 2u);
}

TEST_F(ReporterTest, FailedSendReportsAnErrorAndAllowsTheNextQuery) {
    holdWithStatus(TunnelStatus::Connected);
    manager->sendFails = true;
    reporter.refresh();
    EXPECT_EQ(published.back(),
              withEndpoint({{QStringLiteral("phase"), QStringLiteral("error")},
                            {QStringLiteral("message"), kCouldNotVerify}}));
    manager->sendFails = false;
    reporter.refresh();
    // A single sent message in total shows the query after the failed send went out; the failure
    // left nothing in flight to block it.
    EXPECT_EQ(manager->sentMessages.size(), 1u);
}

TEST_F(ReporterTest, ReplyAfterTheTunnelLeftConnectedPublishesNothing) {
    holdWithStatus(TunnelStatus::Connected);
    reporter.refresh();
    // The status leaves Connected while the reply is pending. A later reply must then publish
    // nothing, so a stale handshake cannot mark a disconnecting tunnel connected.
    manager->currentStatus = TunnelStatus::Disconnecting;
    const size_t publishedBefore = published.size();
    manager->reply(QByteArray(R"({"handshake_at":)") + QByteArray::number(time.nowMs()) + '}');
    EXPECT_EQ(published.size(), publishedBefore);
}

TEST_F(ReporterTest, TimerRunsWhileTheTunnelIsUpAndStopsWhenItIsDown) {
    holdWithStatus(TunnelStatus::Connecting);
    reporter.refresh();
    EXPECT_EQ(time.liveTimers(), 1);
    // After 2000 ms exactly one tick has run and republished.
    time.advance(2000);
    EXPECT_EQ(published.size(), 2u); // the refresh and one tick
    // Refresh reuses the running timer rather than creating another.
    reporter.refresh();
    EXPECT_EQ(time.timersCreated(), 1);

    // Once disconnected, refresh removes the timer and later time steps publish nothing.
    manager->currentStatus = TunnelStatus::Disconnected;
    reporter.refresh();
    EXPECT_EQ(time.liveTimers(), 0);
    const size_t publishedBefore = published.size();
    time.advance(10000);
    EXPECT_EQ(published.size(), publishedBefore);
}

TEST_F(ReporterTest, DeadlineStopsTheTunnelOncePerAttempt) {
    holdWithStatus(TunnelStatus::Connecting);
    // The deadline counts from this recorded start of an attempt.
    reporter.recordStart();
    reporter.refresh();
    time.advance(40000); // the tick at exactly 40 s is still within the deadline
    EXPECT_EQ(manager->stopCalls, 0);
    EXPECT_EQ(reporter.phase(), QStringLiteral("connecting"));

    // The tick at 42 s is past the 40 s deadline, so the tunnel is stopped and an error with
    // kNoHandshake is published.
    time.advance(2000);
    EXPECT_EQ(manager->stopCalls, 1);
    EXPECT_EQ(published.back(), withEndpoint({{QStringLiteral("phase"), QStringLiteral("error")},
                                              {QStringLiteral("message"), kNoHandshake}}));

    time.advance(60000); // the tunnel lingers in connecting: no second stop
    EXPECT_EQ(manager->stopCalls, 1);
    EXPECT_EQ(std::count_if(published.begin(), published.end(),
                            [](const QVariantMap& map) {
                                return map.value(QStringLiteral("message")) == kNoHandshake;
                            }),
              1);
    // The timer stays alive while the tunnel still reports connecting; only the stop and the
    // message are limited to one per attempt.
    EXPECT_EQ(time.liveTimers(), 1);
}

TEST_F(ReporterTest, DeadlineDoesNotFireOnceConnected) {
    holdWithStatus(TunnelStatus::Connected);
    reporter.recordStart();
    reporter.refresh();
    // Each pending query gets a fresh handshake, so 40 ticks of 2 s (80 s, twice the deadline)
    // pass while connected without any stop.
    for (int tick = 0; tick < 40; ++tick) {
        if (!manager->pendingReplies.empty())
            manager->reply(QByteArray(R"({"handshake_at":)") + QByteArray::number(time.nowMs()) + '}');
        time.advance(2000);
    }
    EXPECT_EQ(manager->stopCalls, 0);
    EXPECT_EQ(reporter.phase(), QStringLiteral("connected"));
}

// Without recordStart, 120 s spent connecting never triggers a stop.
TEST_F(ReporterTest, DeadlineNeedsARecordedStart) {
    holdWithStatus(TunnelStatus::Connecting);
    reporter.refresh();
    time.advance(120000);
    EXPECT_EQ(manager->stopCalls, 0);
    EXPECT_EQ(reporter.phase(), QStringLiteral("connecting"));
}

TEST_F(ReporterTest, StopWaitGivesUpAfterFiveSecondsWithoutPublishing) {
    holdWithStatus(TunnelStatus::Disconnecting);
    std::optional<bool> answer;
    const size_t publishedBefore = published.size();
    // stopAndWait calls stop once straight away. While the tunnel stays disconnecting, it answers
    // false at exactly 5000 ms and publishes nothing, even a second later.
    reporter.stopAndWait([&](bool stopped) { answer = stopped; });
    EXPECT_EQ(manager->stopCalls, 1);
    time.advance(4900);
    EXPECT_FALSE(answer.has_value());
    time.advance(100);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    time.advance(1000);
    EXPECT_EQ(published.size(), publishedBefore);
}

TEST_F(ReporterTest, StopWaitAnswersOnceTheTunnelIsDown) {
    holdWithStatus(TunnelStatus::Connected);
    std::optional<bool> answer;
    reporter.stopAndWait([&](bool stopped) { answer = stopped; });
    time.advance(1000);
    EXPECT_FALSE(answer.has_value());
    // The answer comes on the next 100 ms step after the status reads Disconnected, together with
    // a disconnected publication that keeps the endpoint.
    manager->currentStatus = TunnelStatus::Disconnected;
    time.advance(100);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
    EXPECT_EQ(published.back(), withEndpoint(phaseOnly("disconnected")));
}

TEST_F(ReporterTest, StopWaitWithoutConfigurationAnswersAtOnce) {
    std::optional<bool> answer;
    // With no manager held, the answer is true, synchronous and paired with a bare disconnected
    // phase.
    reporter.stopAndWait([&](bool stopped) { answer = stopped; });
    EXPECT_EQ(answer, std::optional<bool>(true));
    EXPECT_EQ(published.back(), phaseOnly("disconnected"));
}

// Destroying the reporter removes its timer. The late reply and later ticks must not reach it; the
// test passes if neither misbehaves.
TEST(ReporterLifetime, DestroyedReporterLeavesNoLiveTimerAndIgnoresLateReplies) {
    ManualTime time;
    auto manager = std::make_shared<FakeTunnelManager>();
    manager->currentStatus = TunnelStatus::Connected;
    {
        TunnelStatusReporter reporter(time, time);
        reporter.hold(manager);
        reporter.refresh();
        EXPECT_EQ(time.liveTimers(), 1);
    }
    EXPECT_EQ(time.liveTimers(), 0);
    manager->reply(QByteArray("{}")); // must not touch the destroyed reporter
    time.advance(10000);
}

} // namespace
} // namespace kelvo::bridge
