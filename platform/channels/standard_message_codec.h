#pragma once
// The standard message codec: the one binary form in which every channel
// carries its values.
//
// Values are QVariants of these forms (what decode() produces):
//   null        QVariant() (an invalid QVariant; std::nullptr_t is also accepted)
//   flag        bool
//   integer     qint64 (every integral type is accepted and widened)
//   number      double (float is accepted)
//   text        QString
//   bytes       QByteArray
//   list        QVariantList (QStringList is accepted)
//   map         QVariantMap, text keys (QVariantHash is accepted)
//
// Wire form: one type byte, then the payload. Integers and numbers are 8
// bytes little-endian; sizes are one byte below 254, else 254 + uint16 or
// 255 + uint32 (little-endian). Text is UTF-8. Maps are a count and then
// key/value pairs, the key itself encoded as a text value.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

namespace kelvo::channels {

struct DecodeResult {
    QVariant value;
    QString error; // empty when the bytes decoded cleanly

    bool ok() const { return error.isEmpty(); }
};

struct EncodeResult {
    QByteArray bytes;
    QString error; // empty when every value had a supported form

    bool ok() const { return error.isEmpty(); }
};

class StandardMessageCodec {
  public:
    // Lists and maps nested deeper than this are refused on both sides, so a
    // hostile message cannot exhaust the stack.
    static constexpr int kMaxDepth = 64;

    static EncodeResult encode(const QVariant& value);
    // The whole input must be exactly one value; trailing bytes are an error.
    static DecodeResult decode(QByteArrayView bytes);
};

} // namespace kelvo::channels
