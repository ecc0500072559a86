/*
 * Exercises the secure channel, which keeps one session string in the keychain through
 * writeSession and returns it through readSession. Each test builds the bridge in its constructor
 * and calls methods through callSecure. It inspects or plants raw keychain entries with storedRaw
 * and storeRaw, and forces keychain status codes on the memory backend. The tests pin down the
 * accepted size, deletion on an empty value, rejection without side effects, reads of bytes that
 * are not UTF-8 and the shape of keychain failures.
 */
#include "bridge_fixture.h"

#include "platform/keychain/keychain_status.h"

namespace kelvo::bridge::testing {
namespace {

using channels::MethodReply;
using Kind = channels::MethodReply::Kind;
using Operation = keychain::MemoryKeychainBackend::Operation;

// Every secure-storage error below carries this one message, whether the arguments were rejected
// or the keychain call failed.
const QString kUnavailable = QStringLiteral("Protected device storage is unavailable.");

QVariantMap valueArgument(const QVariant& value) { return {{QStringLiteral("value"), value}}; }

class SecureChannelTest : public BridgeFixture {
protected:
    SecureChannelTest() { createBridge(); }

    // Success is asserted here so callers compare only the result, which is an invalid QVariant
    // when nothing readable is stored.
    QVariant readSession() {
        const MethodReply reply = callSecure(QStringLiteral("readSession"));
        EXPECT_EQ(reply.kind, Kind::Success);
        return reply.result;
    }
};

TEST_F(SecureChannelTest, WritesThatAreStoredAndReadBack) {
    // The limit is counted in UTF-8 bytes, not characters. 4096 'x' and 2048 'é' (2 bytes each)
    // both reach exactly 4096 bytes and are accepted. The mixed-script text covers multi-byte
    // characters below the limit.
    const QString texts[] = {
        QStringLiteral("a"),
        QString(4096, QLatin1Char('x')),
        QStringLiteral("Grüße aus Zürich, 東京 🚀"),
        QString(2048, QChar(0x00E9)), // 4096 bytes of UTF-8
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(16).toStdString());
        const MethodReply write = callSecure(QStringLiteral("writeSession"), valueArgument(text));
        ASSERT_EQ(write.kind, Kind::Success) << write.error.code.toStdString();
        // A successful write answers with no value.
        EXPECT_FALSE(write.result.isValid());
        EXPECT_EQ(readSession(), QVariant(text));
    }
}

TEST_F(SecureChannelTest, EmptyValueDeletesTheSession) {
    // Deleting while nothing is stored still succeeds, so a missing entry is not an error.
    const MethodReply nothingStored = callSecure(QStringLiteral("writeSession"), valueArgument(QString()));
    ASSERT_EQ(nothingStored.kind, Kind::Success);
    EXPECT_FALSE(nothingStored.result.isValid());

    callSecure(QStringLiteral("writeSession"), valueArgument(QStringLiteral("token")));
    ASSERT_EQ(callSecure(QStringLiteral("writeSession"), valueArgument(QStringLiteral(""))).kind,
              Kind::Success);
    EXPECT_FALSE(readSession().isValid());
    // Checking the backend directly shows the entry was removed rather than overwritten with empty
    // bytes.
    EXPECT_FALSE(storedRaw("session").has_value());
}

TEST_F(SecureChannelTest, RejectedWritesLeaveTheStoredSession) {
    callSecure(QStringLiteral("writeSession"), valueArgument(QStringLiteral("kept")));
    // Each case must fail with the same error and no details. The cases are one byte over the
    // limit either way (4097 ASCII, or 2049 'é' = 4098 bytes), a non-string value, a missing
    // value, a map without "value", a non-map and no arguments at all.
    const QVariant rejected[] = {
        valueArgument(QString(4097, QLatin1Char('x'))),
        valueArgument(QString(2049, QChar(0x00E9))), // 2049 characters, 4098 bytes
        valueArgument(qint64(42)),
        valueArgument(QByteArray("bytes")),
        valueArgument(QVariant()),
        QVariantMap{{QStringLiteral("other"), QStringLiteral("x")}},
        QVariant(QStringLiteral("not a map")),
        QVariant(),
    };
    for (const QVariant& arguments : rejected) {
        const MethodReply reply = callSecure(QStringLiteral("writeSession"), arguments);
        ASSERT_EQ(reply.kind, Kind::Error);
        EXPECT_EQ(reply.error.code, QStringLiteral("secure_storage"));
        EXPECT_EQ(reply.error.message, kUnavailable);
        EXPECT_FALSE(reply.error.details.isValid());
    }
    // The value written before the rejected calls survives all of them.
    EXPECT_EQ(readSession(), QVariant(QStringLiteral("kept")));
}

TEST_F(SecureChannelTest, StoredBytesThatAreNotUtf8ReadAsNull) {
    // None of these byte strings is valid UTF-8, and a read of each must answer null rather than
    // an error or altered text.
    for (const QByteArray& bytes : {QByteArray("\xff\xfe", 2), QByteArray("\xc0\x80", 2),
                                    QByteArray("ok\xed\xa0\x80", 5), QByteArray("\xe2\x82", 2)}) {
        storeRaw("session", bytes);
        EXPECT_FALSE(readSession().isValid()) << bytes.toHex().toStdString();
    }
    // clearCredentials on the VPN channel also removes the session, so the final read is null
    // because the entry is gone, not because its bytes are bad.
    EXPECT_FALSE(callVpn(QStringLiteral("clearCredentials")).kind == Kind::Error);
    EXPECT_FALSE(readSession().isValid());
}

TEST_F(SecureChannelTest, KeychainFailuresCarryTheirStatus) {
    const QVariant details = QVariantMap{
        {QStringLiteral("os_status"), qint64(keychain::errSecInteractionNotAllowed)}};
    struct Case {
        const char* name;
        Operation operation;
        QString method;
        QVariant arguments;
    };
    // The delete case reaches the remove operation through writeSession with an empty value; there
    // is no separate delete method, as deleteSession below is unknown.
    const Case cases[] = {
        {"read", Operation::find, QStringLiteral("readSession"), QVariant()},
        {"write", Operation::update, QStringLiteral("writeSession"), valueArgument(QStringLiteral("t"))},
        {"delete", Operation::remove, QStringLiteral("writeSession"), valueArgument(QString())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The forced status is lifted right after the call, so it affects exactly one operation
        // and does not carry into the next case.
        backend->forceStatus(c.operation, keychain::errSecInteractionNotAllowed);
        const MethodReply reply = callSecure(c.method, c.arguments);
        backend->forceStatus(c.operation, std::nullopt);
        ASSERT_EQ(reply.kind, Kind::Error);
        EXPECT_EQ(reply.error.code, QStringLiteral("secure_storage"));
        EXPECT_EQ(reply.error.message, kUnavailable);
        // The keychain status is passed through in details under "os_status" as a 64-bit integer.
        EXPECT_EQ(reply.error.details, details);
    }
}

TEST_F(SecureChannelTest, UnknownMethodsAreNotImplemented) {
    // Method names match exactly and case-sensitively. A VPN-channel name, another capitalisation
    // and a plausible unknown name all answer NotImplemented.
    for (const char* name : {"getStatus", "ReadSession", "deleteSession"})
        EXPECT_EQ(callSecure(QString::fromLatin1(name)).kind, Kind::NotImplemented) << name;
}

} // namespace
} // namespace kelvo::bridge::testing
