/*
 * Tests StandardMessageCodec, whose encode returns bytes and an error and whose decode returns a
 * value and an error, each with ok(). The tests cover round trips that keep the exact type of
 * every supported form, widening of narrower Qt types to the decoded forms, and refusal of values
 * the codec cannot carry (with no partial bytes). They also check that malformed input gives an
 * error containing a specific phrase, and that every truncation of a valid message is refused.
 */
#include "platform/channels/standard_message_codec.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantHash>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kelvo::channels::StandardMessageCodec;

namespace {

// Uses EXPECT rather than ASSERT so that a failed step is recorded and the loop in the calling
// test still runs for the remaining values.
QVariant roundTrip(const QVariant& value) {
    const auto encoded = StandardMessageCodec::encode(value);
    EXPECT_TRUE(encoded.ok()) << encoded.error.toStdString();
    const auto decoded = StandardMessageCodec::decode(encoded.bytes);
    EXPECT_TRUE(decoded.ok()) << decoded.error.toStdString();
    return decoded.value;
}

// Wraps an integer in depth single-element lists: nested(0) is 1 and nested(2) is [[1]]. This lets
// the tests step exactly to and past kMaxDepth.
QVariant nested(int depth) {
    QVariant v = QVariant(qint64(1));
    for (int i = 0; i < depth; ++i)
        v = QVariantList{v};
    return v;
}

// Each int is narrowed to char, so 255 becomes byte 0xff, and the values can be written as plain
// numbers.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

} // namespace

TEST(StandardMessageCodec, EveryFormRoundTripsWithItsType) {
    const QVariantList values = {
        QVariant(),
        true,
        false,
        qint64(0),
        qint64(-1),
        std::numeric_limits<qint64>::min(),
        std::numeric_limits<qint64>::max(),
        0.5,
        -0.0,
        std::numeric_limits<double>::infinity(),
        QString(),
        QStringLiteral("Zürich – 東京 🚀"),
        QByteArray(),
        QByteArray("\x00\xff\x01", 3),
        QString(300, QChar('a')),          // two-byte size
        QByteArray(70000, '\x7f'),         // four-byte size
        QVariantList(),
        QVariantMap(),
    };
    for (const QVariant& value : values) {
        const QVariant back = roundTrip(value);
        // The type is checked apart from equality, so a value that comes back as a different but
        // comparable type is still caught.
        EXPECT_EQ(back.typeId(), value.typeId()) << value.typeName();
        EXPECT_EQ(back, value) << value.typeName();
    }
    // NaN never compares equal to itself, so it is checked with isnan instead of EXPECT_EQ.
    const QVariant nan = roundTrip(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(nan.toDouble()));
    // -0.0 compares equal to 0.0, so the sign bit is checked to prove that the negative zero
    // survived.
    EXPECT_TRUE(std::signbit(roundTrip(-0.0).toDouble()));
}

TEST(StandardMessageCodec, NestedListsAndMapsRoundTrip) {
    const QVariantMap value{
        {"phase", "connected"},
        {"handshake_at", qint64(1700000000000)},
        {"peers", QVariantList{QVariantMap{{"key", QByteArray(32, '\x01')}, {"allowed", QVariantList{"0.0.0.0/0", "::/0"}}},
                               QVariant(), 2.5}},
        {"empty", QVariantMap{{"", QVariantList{}}}},
    };
    // Exercises maps inside lists inside maps, an invalid QVariant as a list element, and an empty
    // key holding an empty list.
    EXPECT_EQ(roundTrip(value), QVariant(value));
}

TEST(StandardMessageCodec, WidensAcceptedFormsToTheDecodedOnes) {
    struct Case {
        QVariant in;
        QVariant out;
    };
    const Case cases[] = {
        {QVariant(int(-7)), QVariant(qint64(-7))},
        {QVariant(uint(7)), QVariant(qint64(7))},
        {QVariant(float(1.5f)), QVariant(1.5)},
        {QVariant(QStringList{"a", "b"}), QVariant(QVariantList{"a", "b"})},
        {QVariant(QVariantHash{{"k", 1}}), QVariant(QVariantMap{{"k", qint64(1)}})},
        {QVariant::fromValue(nullptr), QVariant()},
    };
    for (const Case& c : cases) {
        const QVariant back = roundTrip(c.in);
        EXPECT_EQ(back.typeId(), c.out.typeId()) << c.in.typeName();
        EXPECT_EQ(back, c.out) << c.in.typeName();
    }
}

TEST(StandardMessageCodec, RefusesValuesItCannotCarry) {
    const QVariant cases[] = {
        QVariant(QDateTime::currentDateTimeUtc()),
        QVariant(std::numeric_limits<quint64>::max()),
        QVariantList{1, QVariant(QDateTime())},
        nested(StandardMessageCodec::kMaxDepth + 1),
    };
    for (const QVariant& value : cases) {
        const auto encoded = StandardMessageCodec::encode(value);
        EXPECT_FALSE(encoded.ok()) << value.typeName();
        EXPECT_TRUE(encoded.bytes.isEmpty());
    }
    // The limit is inclusive: a value exactly kMaxDepth lists deep still encodes.
    EXPECT_TRUE(StandardMessageCodec::encode(nested(StandardMessageCodec::kMaxDepth)).ok());
}

TEST(StandardMessageCodec, MalformedBytesGiveAClearError) {
    struct Case {
        const char* name;
        QByteArray input;
        const char* expected;
    };
    QByteArray deep;
    // 10000 repetitions of a two-byte prefix, expected to end in a nesting error rather than in
    // 10000 levels of decoding.
    for (int i = 0; i < 10000; ++i)
        deep.append(bytes({7, 1}));
    deep.append(char(0));
    const Case cases[] = {
        {"empty", QByteArray(), "truncated value"},
        {"unknown type", bytes({9}), "unknown type byte 9"},
        {"short integer", bytes({3, 1, 2, 3}), "truncated integer"},
        {"short number", bytes({4, 0, 0}), "truncated number"},
        {"short size", bytes({5, 254, 1}), "truncated size"},
        {"text beyond input", bytes({5, 10, 'a'}), "truncated text"},
        {"huge list count", bytes({7, 255, 255, 255, 255, 255, 0}), "truncated list"},
        {"huge map count", bytes({8, 255, 255, 255, 255, 127}), "truncated map"},
        {"invalid utf-8", bytes({5, 2, 0xc3, 0x28}), "not valid UTF-8"},
        {"map key not text", bytes({8, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "map key is not text"},
        {"duplicate key", bytes({8, 2, 5, 1, 'k', 0, 5, 1, 'k', 1}), "duplicate map key"},
        {"trailing bytes", bytes({0, 0}), "1 trailing bytes"},
        {"nesting bomb", deep, "nested deeper"},
    };
    for (const Case& c : cases) {
        const auto decoded = StandardMessageCodec::decode(c.input);
        ASSERT_FALSE(decoded.ok()) << c.name;
        // A failed decode never returns a partial value alongside its error.
        EXPECT_FALSE(decoded.value.isValid()) << c.name;
        // Matches a substring, so the tests pin the key phrase of each error message without
        // fixing its full wording.
        EXPECT_NE(decoded.error.indexOf(QLatin1String(c.expected)), -1)
            << c.name << ": " << decoded.error.toStdString();
    }
}

TEST(StandardMessageCodec, EveryTruncationOfAValidMessageIsRefused) {
    const QVariant value = QVariantMap{{"list", QVariantList{qint64(1), 2.0, "three", QByteArray("4")}},
                                       {"text", QString(260, QChar('x'))}};
    const QByteArray full = StandardMessageCodec::encode(value).bytes;
    // Every strict prefix, from empty up to one byte short of the full message, must fail to
    // decode.
    for (qsizetype cut = 0; cut < full.size(); ++cut)
        EXPECT_FALSE(StandardMessageCodec::decode(QByteArrayView(full).first(cut)).ok()) << cut;
}
