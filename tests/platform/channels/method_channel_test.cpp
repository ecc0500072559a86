/*
 * Tests MethodChannel pairs joined by an in-process MessengerLink. The host side sets a
 * method-call handler, and the client side calls it either through a QFuture with call or through
 * a reply callback with invokeMethod. The tests check that handlers and replies always run later
 * from the event loop, never inside the call that caused them, and that each call gets exactly one
 * reply. They also check how each failure turns into a reply error: no answer, a value the codec
 * cannot carry, malformed call or reply bytes, or no handler. A reply sent from another thread
 * arrives on the caller's thread, and messages still in flight are dropped when the link is
 * destroyed.
 */
#include "platform/channels/messenger_link.h"
#include "platform/channels/method_channel.h"
#include "platform/channels/standard_message_codec.h"

#include "qt_test_support.h"

#include <QDateTime>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace kelvo::channels;
using kelvo::testing::drainEvents;
using kelvo::testing::failureOf;
using kelvo::testing::waitFor;
using kelvo::testing::waitUntil;

namespace {

constexpr char kChannel[] = "test/methods";

class MethodChannelTest : public ::testing::Test {
  protected:
    MessengerLink link;
    // Both channels use the same channel name on opposite sides of the link, so calls from client
    // reach host's handler.
    MethodChannel host{link.hostSide(), kChannel};
    MethodChannel client{link.interfaceSide(), kChannel};
};

// Collects every reply so tests can check it arrived exactly once.
struct ReplyLog {
    // Every reply is appended, so a second reply for the same call would show as a size above one.
    QList<MethodReply> replies;
    MethodReplyHandler handler() {
        // Captures this, so the log must outlive the call whose replies it records.
        return [this](const MethodReply& r) { replies.append(r); };
    }
};

} // namespace

TEST_F(MethodChannelTest, CallReachesHandlerAndResultComesBackLater) {
    MethodCall seen;
    bool handlerRan = false;
    host.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        handlerRan = true;
        seen = call;
        // Echoes the call's arguments inside a map, so the future's result shows that both the
        // method name and the arguments arrived intact.
        result.success(QVariantMap{{"echo", call.arguments}});
    });

    QFuture<QVariant> future = client.call("echo", QVariantList{"a", qint64(2)});
    // Checked before any waiting: if the handler ran synchronously inside call, handlerRan would
    // already be true here.
    EXPECT_FALSE(handlerRan) << "the handler must not run inside the sender's call";
    ASSERT_TRUE(waitFor(future));
    EXPECT_EQ(seen.method, "echo");
    EXPECT_EQ(seen.arguments, QVariant(QVariantList{"a", qint64(2)}));
    EXPECT_EQ(future.result(), QVariant(QVariantMap{{"echo", QVariantList{"a", qint64(2)}}}));
}

TEST_F(MethodChannelTest, ReplyIsNeverDeliveredInsideTheHandler) {
    ReplyLog log;
    host.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        result.success(QVariant());
        // success was called one line earlier, yet the reply has not been delivered, because
        // delivery is queued until after the handler returns.
        EXPECT_TRUE(log.replies.isEmpty());
    });
    client.invokeMethod("m", QVariant(), log.handler());
    ASSERT_TRUE(waitUntil([&] { return !log.replies.isEmpty(); }));
    EXPECT_EQ(log.replies[0].kind, MethodReply::Kind::Success);
    EXPECT_FALSE(log.replies[0].result.isValid()) << "a null result stays null";
}

TEST_F(MethodChannelTest, EachKindOfAnswerReachesTheCallerExactlyOnce) {
    host.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        if (call.method == "twice") {
            // The first answer is the one sent; success and error return false for every later
            // attempt and send nothing more.
            EXPECT_TRUE(result.success(qint64(1)));
            EXPECT_FALSE(result.error("late", "ignored"));
            EXPECT_FALSE(result.success(qint64(2)));
        } else if (call.method == "fail") {
            result.error("native_operation", "The VPN operation could not be completed.",
                         QVariantMap{{"os_status", qint64(-25300)}});
        } else if (call.method == "unknown") {
            result.notImplemented();
        } else if (call.method == "drop") {
            // Never answers: the result goes out of scope.
        } else if (call.method == "unencodable") {
            // The codec refuses QDateTime, so this success cannot be encoded and the caller gets
            // kUnsupportedValueCode instead.
            result.success(QVariant(QDateTime::currentDateTimeUtc()));
        }
    });
    ReplyLog twice, fail, unknown, drop, unencodable;
    client.invokeMethod("twice", {}, twice.handler());
    client.invokeMethod("fail", {}, fail.handler());
    client.invokeMethod("unknown", {}, unknown.handler());
    client.invokeMethod("drop", {}, drop.handler());
    client.invokeMethod("unencodable", {}, unencodable.handler());
    // Waits on the last call sent, then drains the queue, so any duplicate or late reply to an
    // earlier call would also have arrived before the counts are checked.
    ASSERT_TRUE(waitUntil([&] { return !unencodable.replies.isEmpty(); }));
    drainEvents();

    for (ReplyLog* log : {&twice, &fail, &unknown, &drop, &unencodable})
        ASSERT_EQ(log->replies.size(), 1);
    EXPECT_EQ(twice.replies[0].result, QVariant(qint64(1)));
    EXPECT_EQ(fail.replies[0].kind, MethodReply::Kind::Error);
    EXPECT_EQ(fail.replies[0].error.code, "native_operation");
    EXPECT_EQ(fail.replies[0].error.message, "The VPN operation could not be completed.");
    EXPECT_EQ(fail.replies[0].error.details, QVariant(QVariantMap{{"os_status", qint64(-25300)}}));
    EXPECT_EQ(unknown.replies[0].kind, MethodReply::Kind::NotImplemented);
    EXPECT_EQ(drop.replies[0].error.code, kNoReplyCode);
    EXPECT_EQ(unencodable.replies[0].error.code, kUnsupportedValueCode);
}

TEST_F(MethodChannelTest, FuturesFailWithTheChannelErrors) {
    host.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        if (call.method == "fail")
            result.error("code", "message");
        else
            result.notImplemented();
    });
    QFuture<QVariant> failed = client.call("fail");
    QFuture<QVariant> missing = client.call("other");
    QFuture<QVariant> unserved = MethodChannel(link.interfaceSide(), "test/nobody").call("x");
    // waitFor only reports that each future finished; how it failed is checked separately below.
    ASSERT_TRUE(waitFor(failed) && waitFor(missing) && waitFor(unserved));

    try {
        // A future that failed rethrows the ChannelError from waitForFinished, carrying the
        // handler's code and message.
        failed.waitForFinished();
        ADD_FAILURE() << "expected a ChannelError";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code(), "code");
        EXPECT_EQ(e.message(), "message");
    }
    // notImplemented from a handler and a channel with no handler at all produce the same message
    // text, naming the method and the channel.
    EXPECT_EQ(failureOf(missing), "No implementation found for method other on channel test/methods");
    EXPECT_EQ(failureOf(unserved), "No implementation found for method x on channel test/nobody");
}

TEST_F(MethodChannelTest, MalformedCallBytesAreAnsweredWithoutReachingTheHandler) {
    bool handlerRan = false;
    host.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        handlerRan = true;
        result.success();
    });
    // A valid codec encoding of a one-element list. It decodes as a value but does not have the
    // shape of a method call.
    const QByteArray notACall = StandardMessageCodec::encode(QVariantList{qint64(1)}).bytes;
    QList<MethodReply> replies;
    for (const QByteArray& bytes : {QByteArray("\x09"), notACall}) {
        // Sends raw bytes through the messenger, bypassing MethodChannel's own encoding, so the
        // host must validate what it receives.
        link.interfaceSide()->send(kChannel, bytes, [&](const QByteArray& reply) {
            replies.append(MethodEnvelope::decodeReply(reply));
        });
    }
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 2; }));
    // Neither input reaches the handler; both are answered with kMalformedCallCode instead.
    EXPECT_FALSE(handlerRan);
    for (const MethodReply& reply : replies)
        EXPECT_EQ(reply.error.code, kMalformedCallCode);
}

TEST_F(MethodChannelTest, MalformedReplyBytesBecomeAnErrorForTheCaller) {
    // Replaces the method-call handler with a raw one whose reply bytes are not a valid reply
    // envelope.
    link.hostSide()->setMessageHandler(kChannel, [](const QByteArray&, BinaryReply reply) {
        reply.send(QByteArray("\x07\x05", 2));
    });
    QFuture<QVariant> future = client.call("m");
    ASSERT_TRUE(waitFor(future));
    try {
        future.waitForFinished();
        ADD_FAILURE() << "expected a ChannelError";
    } catch (const ChannelError& e) {
        EXPECT_EQ(e.code(), kMalformedReplyCode);
    }
}

TEST_F(MethodChannelTest, ReplyFromAnotherThreadArrivesOnTheCallersThread) {
    std::thread worker;
    host.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        // The MethodResult is copied into the worker thread, which answers after the handler has
        // returned.
        worker = std::thread([result] { result.success(QStringLiteral("from worker")); });
    });
    QThread* replyThread = nullptr;
    QVariant value;
    client.invokeMethod("m", {}, [&](const MethodReply& reply) {
        replyThread = QThread::currentThread();
        value = reply.result;
    });
    ASSERT_TRUE(waitUntil([&] { return replyThread != nullptr; }));
    // The reply callback has already run by this point, and the worker is joined so the
    // std::thread is not destroyed while still joinable.
    worker.join();
    // Although success was called on the worker thread, the reply callback ran on the thread that
    // made the call.
    EXPECT_EQ(replyThread, QThread::currentThread());
    EXPECT_EQ(value, QVariant("from worker"));
}

TEST_F(MethodChannelTest, UnencodableArgumentsFailWithoutSending) {
    bool handlerRan = false;
    host.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        handlerRan = true;
        result.success();
    });
    ReplyLog log;
    // A default QDateTime cannot be encoded, so the call fails before anything is sent to the
    // host.
    client.invokeMethod("m", QVariant(QDateTime()), log.handler());
    // Even this local failure is not reported inside invokeMethod; it arrives later through the
    // event loop.
    EXPECT_TRUE(log.replies.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !log.replies.isEmpty(); }));
    drainEvents();
    EXPECT_FALSE(handlerRan);
    EXPECT_EQ(log.replies.size(), 1);
    EXPECT_EQ(log.replies[0].error.code, kUnsupportedValueCode);
}

TEST(MessengerLinkLifetime, MessagesInFlightAreDroppedWithTheLink) {
    auto link = std::make_unique<MessengerLink>();
    bool handled = false;
    bool replied = false;
    MethodChannel(link->hostSide(), kChannel).setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        handled = true;
        result.success();
    });
    MethodChannel(link->interfaceSide(), kChannel).invokeMethod("m", {}, [&](const MethodReply&) { replied = true; });
    // The link is destroyed before the event loop runs, so the queued call is discarded: neither
    // the handler nor the reply callback ever runs.
    link.reset();
    drainEvents();
    EXPECT_FALSE(handled);
    EXPECT_FALSE(replied);
}
