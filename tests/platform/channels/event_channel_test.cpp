/*
 * Tests the event channel over an in-process messenger link. A host-side EventChannel installs a
 * RecordingHandler, and the client-side channel listens with callbacks that append to a Received
 * record. The handler keeps the sink it was given, so each test can push events, errors and
 * end-of-stream from the host and then wait on the event loop to see what reached the listener.
 * The tests cover ordering, delivery that happens later rather than during the push, cancellation,
 * replacement by a second listen, refusal, end-of-stream and channels with no handler.
 */
#include "platform/channels/event_channel.h"
#include "platform/channels/messenger_link.h"
#include "platform/channels/method_channel.h"

#include "qt_test_support.h"

#include <gtest/gtest.h>

using namespace kelvo::channels;
using kelvo::testing::drainEvents;
using kelvo::testing::waitUntil;

namespace {

constexpr char kChannel[] = "test/events";

// A stream handler that records its calls and can refuse a listen.
class RecordingHandler : public StreamHandler {
  public:
    // Each onListen call appends its arguments here, so the size of this list counts listens.
    QVariantList listenArguments;
    QVariantList cancelArguments;
    // The sink from the most recent listen, stored even when the listen is refused, so tests can
    // check that a refused or replaced sink is inactive.
    std::optional<EventSink> sink;
    // When set, onListen returns this error, and the listener receives it as a stream error.
    std::optional<ErrorInfo> refuseListen;

    std::optional<ErrorInfo> onListen(const QVariant& arguments, const EventSink& s) override {
        listenArguments.append(arguments);
        // Overwrites any earlier sink; tests that need an older sink copy it out before the next
        // listen.
        sink = s;
        return refuseListen;
    }
    std::optional<ErrorInfo> onCancel(const QVariant& arguments) override {
        cancelArguments.append(arguments);
        return std::nullopt;
    }
};

// Collects what the client side receives, split by kind: event order is checked within events and
// errors separately.
struct Received {
    QVariantList events;
    QList<ErrorInfo> errors;
    // Counts end-of-stream callbacks, so a second end would show as 2 rather than staying true.
    int done = 0;

    // The callbacks capture this, so the Received object must outlive the subscription it is
    // passed to.
    EventCallbacks callbacks() {
        return {[this](const QVariant& e) { events.append(e); },
                [this](const ErrorInfo& e) { errors.append(e); }, [this] { ++done; }};
    }
};

class EventChannelTest : public ::testing::Test {
  protected:
    // The host channel is a temporary, and every test relies on the handler staying registered on
    // the link after that object is destroyed.
    void SetUp() override { EventChannel(link.hostSide(), kChannel).setStreamHandler(handler); }

    MessengerLink link;
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    // The client channel lives for the whole test, so listen and cancel calls within one test
    // share its subscription state.
    EventChannel client{link.interfaceSide(), kChannel};
};

} // namespace

TEST_F(EventChannelTest, EventsAndErrorsReachTheListenerInOrderAndLater) {
    Received received;
    client.listen(QVariantMap{{"since", qint64(5)}}, received.callbacks());
    // Listening is asynchronous, so the test waits until the handler has a sink before it pushes
    // anything through it.
    ASSERT_TRUE(waitUntil([&] { return handler->sink.has_value(); }));
    EXPECT_EQ(handler->listenArguments, (QVariantList{QVariantMap{{"since", qint64(5)}}}));

    handler->sink->success(QVariantMap{{"phase", "connecting"}});
    // The error is pushed between two events, so the test can check that it neither reorders nor
    // drops the event after it.
    handler->sink->error("vpn", "lost", qint64(3));
    handler->sink->success(QVariantMap{{"phase", "disconnected"}});
    // Checked right after the three pushes, before the event loop runs, to show that delivery
    // never happens inside the push call.
    EXPECT_TRUE(received.events.isEmpty()) << "events are delivered through the event loop";
    ASSERT_TRUE(waitUntil([&] { return received.events.size() == 2; }));
    EXPECT_EQ(received.events[0].toMap().value("phase"), "connecting");
    EXPECT_EQ(received.events[1].toMap().value("phase"), "disconnected");
    ASSERT_EQ(received.errors.size(), 1);
    EXPECT_EQ(received.errors[0].code, "vpn");
    EXPECT_EQ(received.errors[0].details, QVariant(qint64(3)));
}

TEST_F(EventChannelTest, CancelStopsDeliveryAndReachesTheHandlerWithItsArguments) {
    Received received;
    client.listen({}, received.callbacks());
    ASSERT_TRUE(waitUntil([&] { return handler->sink.has_value(); }));
    // Copied before cancelling, so the test still holds the cancelled sink and can show that it
    // goes inactive and that sending through it is dropped.
    const EventSink sink = *handler->sink;
    client.cancel("bye");
    ASSERT_TRUE(waitUntil([&] { return !handler->cancelArguments.isEmpty(); }));
    EXPECT_EQ(handler->cancelArguments, QVariantList{"bye"});
    EXPECT_FALSE(sink.isActive());
    sink.success("late");
    // Flushes pending events so that a wrongly delivered "late" event would have arrived before
    // the check.
    drainEvents();
    EXPECT_TRUE(received.events.isEmpty());
}

TEST_F(EventChannelTest, ASecondListenEndsTheFirstSubscription) {
    Received received;
    client.listen("first", received.callbacks());
    ASSERT_TRUE(waitUntil([&] { return handler->listenArguments.size() == 1; }));
    const EventSink first = *handler->sink;
    // Both listens share one Received, so a stale event from the first subscription would show up
    // in the same list as the fresh one.
    client.listen("second", received.callbacks());
    ASSERT_TRUE(waitUntil([&] { return handler->listenArguments.size() == 2; }));
    // The second listen has made the host cancel the first subscription exactly once before
    // serving the new one.
    EXPECT_EQ(handler->cancelArguments.size(), 1);
    EXPECT_FALSE(first.isActive());
    first.success("stale");
    handler->sink->success("fresh");
    ASSERT_TRUE(waitUntil([&] { return !received.events.isEmpty(); }));
    // Waiting for the first event is not enough to rule out the stale one, so the remaining queued
    // events are flushed before the exact comparison.
    drainEvents();
    EXPECT_EQ(received.events, QVariantList{"fresh"});
}

TEST_F(EventChannelTest, RefusedListenEndOfStreamAndStrayCancel) {
    handler->refuseListen = ErrorInfo{"denied", "Not now.", QVariant()};
    Received refused;
    client.listen({}, refused.callbacks());
    ASSERT_TRUE(waitUntil([&] { return !refused.errors.isEmpty(); }));
    EXPECT_EQ(refused.errors[0].code, "denied");
    // The sink handed to a refused listen is already inactive when the refusal reaches the client.
    EXPECT_FALSE(handler->sink->isActive());

    handler->refuseListen.reset();
    Received ended;
    client.listen({}, ended.callbacks());
    ASSERT_TRUE(waitUntil([&] { return handler->listenArguments.size() == 2; }));
    // After endOfStream the sink drops further events: "after end" never reaches the listener,
    // while done counts exactly one end.
    handler->sink->endOfStream();
    handler->sink->success("after end");
    ASSERT_TRUE(waitUntil([&] { return ended.done == 1; }));
    drainEvents();
    EXPECT_TRUE(ended.events.isEmpty());

    // A cancel without a subscription is answered with an error, not a crash.
    QFuture<QVariant> stray = MethodChannel(link.interfaceSide(), kChannel).call("cancel");
    ASSERT_TRUE(kelvo::testing::waitFor(stray));
    EXPECT_EQ(kelvo::testing::failureOf(stray), "stream_error: No active stream to cancel.");
}

TEST_F(EventChannelTest, ListeningWhereNothingServesReportsAnError) {
    Received received;
    // No handler is registered for "test/silent", so the listen fails with a not_implemented error
    // instead of waiting forever.
    EventChannel(link.interfaceSide(), "test/silent").listen({}, received.callbacks());
    ASSERT_TRUE(waitUntil([&] { return !received.errors.isEmpty(); }));
    EXPECT_EQ(received.errors[0].code, "not_implemented");
}
