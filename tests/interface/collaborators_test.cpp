/*
 * Tests the status broadcast and the preview adapter. The broadcast queues each added status or
 * error and hands it to every listener on a later event-loop turn, so drainEvents must run before
 * any check. Cancelling a subscription, or destroying the listener's context object, before that
 * turn drops whatever was still queued for it. The preview adapter exposes the broadcast's stream,
 * answers status queries with disconnected, and completes disconnect and credential clearing
 * without failure and without emitting any event.
 */
#include "interface/core/vpn/preview_vpn_adapter.h"

#include "qt_test_support.h"

#include <gtest/gtest.h>

using namespace kelvo::ui;
using kelvo::testing::drainEvents;
using kelvo::testing::waitFor;

TEST(VpnStatusBroadcast, DeliversLaterToEveryListenerUntilCancelled) {
    VpnStatusBroadcast broadcast;
    QList<VpnStatus> first, second;
    QStringList errors;
    StreamSubscription a = broadcast.stream().listen(&broadcast, [&](const VpnStatus& s) { first.append(s); },
                                                     [&](const QString& e) { errors.append(e); });
    broadcast.stream().listen(&broadcast, [&](const VpnStatus& s) { second.append(s); });

    broadcast.add(statuses::disconnecting());
    broadcast.addError("gone");
    EXPECT_TRUE(first.isEmpty()) << "delivery is asynchronous";
    drainEvents();
    EXPECT_EQ(first, QList<VpnStatus>{statuses::disconnecting()});
    EXPECT_EQ(second, QList<VpnStatus>{statuses::disconnecting()});
    EXPECT_EQ(errors, QStringList{"gone"});

    broadcast.add(statuses::previewOnly());
    // The cancel comes after previewOnly was added but before events drain, so first keeps only
    // disconnecting, while second ends with three: disconnecting, previewOnly and disconnected.
    a.cancel(); // cancelled before delivery: nothing more for it
    {
        QObject context;
        // context is destroyed at the closing brace, before drainEvents runs, so this listener
        // must never be called even though disconnected was added while it was alive.
        broadcast.stream().listen(&context, [&](const VpnStatus&) { ADD_FAILURE() << "context is gone"; });
        broadcast.add(statuses::disconnected());
    }
    drainEvents();
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(second.size(), 3);
}

TEST(PreviewVpnAdapter, ReportsStoppedAndAcceptsEverythingQuietly) {
    VpnStatusBroadcast broadcast;
    PreviewVpnAdapter adapter(&broadcast);
    int events = 0;
    adapter.events().listen(&broadcast, [&](const VpnStatus&) { ++events; }, [&](const QString&) { ++events; });
    adapter.events().listen(&broadcast, [&](const VpnStatus&) { ++events; });
    // Listeners registered through the adapter's stream are counted on the broadcast it was given.
    EXPECT_EQ(broadcast.listenerCount(), 2);

    QFuture<VpnStatus> status = adapter.getStatus();
    QFuture<void> stop = adapter.disconnect();
    QFuture<void> clear = adapter.clearCredentials();
    ASSERT_TRUE(waitFor(status) && waitFor(stop) && waitFor(clear));
    EXPECT_EQ(status.result(), statuses::disconnected());
    // failureOf gives an empty string when the future finished without an error.
    EXPECT_EQ(kelvo::testing::failureOf(stop), "");
    EXPECT_EQ(kelvo::testing::failureOf(clear), "");
    drainEvents();
    EXPECT_EQ(events, 0);
}
