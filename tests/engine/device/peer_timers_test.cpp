/*
 * Checks that PeerTimers arms each timer from the first triggering event, and that a reply in the
 * other direction or a zero interval cancels it.
 */
#include "engine/device/peer_timers.h"

#include <gtest/gtest.h>

using kelvo::device::PeerTimers;
using namespace std::chrono_literals;

TEST(PeerTimers, KeepaliveAndNewHandshakeArmOnceAndCancelOnReply)
{
    PeerTimers t;
    const kelvo::wg::Nanos start = 1000s;
    t.dataReceived(start);
    // Keepalive is due 10s after the first unanswered receive, so start+10s, not start+15s.
    t.dataReceived(start + 5s); // already armed: does not push it out
    EXPECT_EQ(t.due(start + 9s), PeerTimers::kNone);
    EXPECT_EQ(t.due(start + 10s), PeerTimers::kSendKeepalive);

    t.dataReceived(start);
    t.authenticatedSent(start + 1s); // we answered: no keepalive needed
    EXPECT_EQ(t.due(start + 20s), PeerTimers::kNone);

    t.dataSent(start);
    EXPECT_EQ(t.due(start + 14s), PeerTimers::kNone);
    // New handshake is due 15s after unanswered data sent.
    EXPECT_EQ(t.due(start + 15s), PeerTimers::kNewHandshake);
    t.dataSent(start);
    t.authenticatedReceived(start + 1s);
    EXPECT_EQ(t.due(start + 60s), PeerTimers::kNone);
}

TEST(PeerTimers, PersistentKeepaliveCountsFromLastSend)
{
    PeerTimers t;
    t.setPersistentKeepalive(25, 0s);
    t.authenticatedSent(10s);
    t.authenticatedReceived(20s); // receiving does not put it off
    EXPECT_EQ(t.due(34s), PeerTimers::kNone);
    // Persistent keepalive counts from the last authenticated send: 10s + 25s = 35s.
    EXPECT_EQ(t.due(35s), PeerTimers::kPersistentKeepalive);
    t.setPersistentKeepalive(0, 40s);
    t.authenticatedSent(41s);
    EXPECT_FALSE(t.nextDeadline());
}
