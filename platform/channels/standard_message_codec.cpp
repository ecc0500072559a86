/*
 * Encodes QVariants into the tagged binary form described in the header, and decodes them back.
 * Writer appends to a byte array, recursing into lists and maps with a depth counter. Reader walks
 * the input with a position, and checks that enough bytes remain before every read. On any
 * failure, both record a reason and stop. encode then returns empty bytes, and decode returns an
 * invalid value with the reason. decode also requires that the single value uses up all the input.
 */
#include "platform/channels/standard_message_codec.h"

#include <QStringDecoder>
#include <QVariantHash>

#include <cstring>
#include <limits>

namespace kelvo::channels {
namespace {

enum Tag : quint8 {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt64 = 3,
    kDouble = 4,
    kText = 5,
    kBytes = 6,
    kList = 7,
    kMap = 8,
};

// Size markers: a first size byte below 254 is the size itself.
constexpr quint8 kSize16 = 254;
constexpr quint8 kSize32 = 255;

class Writer {
  public:
    QByteArray out;
    QString error;

    bool write(const QVariant& value, int depth);

  private:
    void putByte(quint8 b) { out.append(char(b)); }
    void putLittleEndian(quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            putByte(quint8(v >> (8 * i)));
    }
    // For example, 10 is written as one byte, 300 as 254 followed by 2C 01, and 70000 as 255
    // followed by four bytes.
    bool putSize(qsizetype size) {
        if (size < 0 || quint64(size) > std::numeric_limits<quint32>::max()) {
            error = QStringLiteral("value too large to encode");
            return false;
        }
        if (size < kSize16) {
            putByte(quint8(size));
        } else if (size <= 0xffff) {
            putByte(kSize16);
            putLittleEndian(quint64(size), 2);
        } else {
            putByte(kSize32);
            putLittleEndian(quint64(size), 4);
        }
        return true;
    }
    // The size counts UTF-8 bytes, not QChars: "é" is one QChar but two bytes.
    bool putText(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        putByte(kText);
        if (!putSize(utf8.size()))
            return false;
        out.append(utf8);
        return true;
    }
    bool putInt(qint64 v) {
        putByte(kInt64);
        // The cast keeps the two's-complement bits, so -1 is written as eight FF bytes and the
        // reader's cast restores it.
        putLittleEndian(quint64(v), 8);
        return true;
    }
    // The generic parameter serves both QVariantMap and QVariantHash. Each key is written as a
    // full text value, with its tag byte, which the Reader requires.
    bool putMap(const auto& map, int depth) {
        putByte(kMap);
        if (!putSize(map.size()))
            return false;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!putText(it.key()) || !write(it.value(), depth + 1))
                return false;
        }
        return true;
    }
};

bool Writer::write(const QVariant& value, int depth) {
    // The top level is depth 0 and each list or map adds one. A list at depth 64 may be written
    // only if it is empty, because its items would be at depth 65.
    if (depth > StandardMessageCodec::kMaxDepth) {
        error = QStringLiteral("value nested deeper than %1 levels").arg(StandardMessageCodec::kMaxDepth);
        return false;
    }
    // An invalid QVariant is null. It is tested first because typeId() carries no useful type for
    // it.
    if (!value.isValid()) {
        putByte(kNull);
        return true;
    }
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        putByte(kNull);
        return true;
    case QMetaType::Bool:
        putByte(value.toBool() ? kTrue : kFalse);
        return true;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return putInt(value.toLongLong());
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // Values above the qint64 range are refused rather than wrapped; for example, 2^63 fails
        // here.
        if (u > qulonglong(std::numeric_limits<qint64>::max())) {
            error = QStringLiteral("unsigned integer %1 does not fit in 64 signed bits").arg(u);
            return false;
        }
        return putInt(qint64(u));
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        // A float is widened to double. Its raw bits are copied with memcpy and written
        // little-endian, and the reader reverses this.
        const double d = value.toDouble();
        quint64 bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        putByte(kDouble);
        putLittleEndian(bits, 8);
        return true;
    }
    case QMetaType::QString:
        return putText(value.toString());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        putByte(kBytes);
        if (!putSize(bytes.size()))
            return false;
        out.append(bytes);
        return true;
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        // A QStringList is written as a list of text, so it decodes as a QVariantList.
        const QVariantList list = value.toList();
        putByte(kList);
        if (!putSize(list.size()))
            return false;
        for (const QVariant& item : list) {
            if (!write(item, depth + 1))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap:
        return putMap(value.toMap(), depth);
    case QMetaType::QVariantHash:
        return putMap(value.toHash(), depth);
    default:
        // Any other type fails with its type name. The partly written output is thrown away by
        // encode().
        error = QStringLiteral("values of type %1 cannot be encoded")
                    .arg(QString::fromLatin1(value.metaType().name()));
        return false;
    }
}

// Only the view is held, so the input bytes must outlive the Reader. need() guards every index
// into in_.
class Reader {
  public:
    explicit Reader(QByteArrayView in) : in_(in) {}

    QString error;

    bool atEnd() const { return pos_ == in_.size(); }
    qsizetype position() const { return pos_; }

    bool read(QVariant& out, int depth);

  private:
    QByteArrayView in_;
    qsizetype pos_ = 0;

    qsizetype remaining() const { return in_.size() - pos_; }

    bool fail(const QString& what) {
        // The position in the message lets a sender find where its bytes went wrong.
        error = QStringLiteral("%1 at byte %2").arg(what).arg(pos_);
        return false;
    }
    bool need(qsizetype n, const char* what) {
        if (n > remaining())
            return fail(QStringLiteral("truncated %1").arg(QLatin1String(what)));
        return true;
    }
    quint64 takeLittleEndian(int bytes) {
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= quint64(quint8(in_[pos_ + i])) << (8 * i);
        pos_ += bytes;
        return v;
    }
    bool readSize(qsizetype& size) {
        if (!need(1, "size"))
            return false;
        const quint8 first = quint8(in_[pos_++]);
        if (first < kSize16) {
            size = first;
            return true;
        }
        // A first byte of 254 means a two-byte size follows, and 255 means a four-byte size.
        const int width = first == kSize16 ? 2 : 4;
        if (!need(width, "size"))
            return false;
        size = qsizetype(takeLittleEndian(width));
        return true;
    }
    bool readText(QString& out) {
        qsizetype size = 0;
        if (!readSize(size) || !need(size, "text"))
            return false;
        // Stateless, so each text is checked on its own. An invalid sequence sets hasError and
        // fails at the text's start, before pos_ moves.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        out = utf8(in_.sliced(pos_, size));
        if (utf8.hasError())
            return fail(QStringLiteral("text is not valid UTF-8"));
        pos_ += size;
        return true;
    }
};

bool Reader::read(QVariant& out, int depth) {
    if (depth > StandardMessageCodec::kMaxDepth)
        return fail(QStringLiteral("value nested deeper than %1 levels").arg(StandardMessageCodec::kMaxDepth));
    if (!need(1, "value"))
        return false;
    const quint8 tag = quint8(in_[pos_++]);
    switch (tag) {
    case kNull:
        out = QVariant();
        return true;
    case kTrue:
    case kFalse:
        // Only the two tag values reach here, so the comparison yields the flag.
        out = QVariant(tag == kTrue);
        return true;
    case kInt64:
        if (!need(8, "integer"))
            return false;
        out = QVariant(qint64(takeLittleEndian(8)));
        return true;
    case kDouble: {
        if (!need(8, "number"))
            return false;
        const quint64 bits = takeLittleEndian(8);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        out = QVariant(d);
        return true;
    }
    case kText: {
        QString text;
        if (!readText(text))
            return false;
        out = QVariant(text);
        return true;
    }
    case kBytes: {
        qsizetype size = 0;
        if (!readSize(size) || !need(size, "bytes"))
            return false;
        out = QVariant(in_.sliced(pos_, size).toByteArray());
        pos_ += size;
        return true;
    }
    case kList: {
        qsizetype count = 0;
        // Every element takes at least one byte, which bounds the allocation.
        if (!readSize(count) || !need(count, "list"))
            return false;
        QVariantList list;
        list.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            QVariant item;
            if (!read(item, depth + 1))
                return false;
            list.append(std::move(item));
        }
        out = QVariant(std::move(list));
        return true;
    }
    case kMap: {
        qsizetype count = 0;
        // Each pair takes at least two bytes, so a count whose doubled value exceeds the remaining
        // bytes is refused before anything is read.
        if (!readSize(count) || !need(count * 2, "map"))
            return false;
        QVariantMap map;
        for (qsizetype i = 0; i < count; ++i) {
            if (!need(1, "map key"))
                return false;
            // The key tag is checked before it is consumed, so the error points at the key's first
            // byte.
            if (quint8(in_[pos_]) != kText)
                return fail(QStringLiteral("map key is not text"));
            ++pos_;
            QString key;
            if (!readText(key))
                return false;
            // Duplicate keys are refused rather than overwritten; for example, two "a" keys fail.
            if (map.contains(key))
                return fail(QStringLiteral("duplicate map key \"%1\"").arg(key));
            QVariant item;
            if (!read(item, depth + 1))
                return false;
            map.insert(key, std::move(item));
        }
        // A QVariantMap is always produced, so a QVariantHash sent by the writer comes back as a
        // map with sorted keys.
        out = QVariant(std::move(map));
        return true;
    }
    default:
        // Stepping back makes the error point at the unknown type byte itself.
        --pos_;
        return fail(QStringLiteral("unknown type byte %1").arg(tag));
    }
}

} // namespace

EncodeResult StandardMessageCodec::encode(const QVariant& value) {
    Writer writer;
    // On failure the bytes are empty, which callers such as encodeCall test for.
    if (!writer.write(value, 0))
        return {QByteArray(), writer.error};
    return {std::move(writer.out), QString()};
}

DecodeResult StandardMessageCodec::decode(QByteArrayView bytes) {
    Reader reader(bytes);
    QVariant value;
    if (!reader.read(value, 0))
        return {QVariant(), QStringLiteral("malformed message: ") + reader.error};
    // For example, the bytes 00 00 decode a null and then fail with one trailing byte. Empty input
    // fails earlier, as a truncated value at byte 0.
    if (!reader.atEnd())
        return {QVariant(), QStringLiteral("malformed message: %1 trailing bytes after the value")
                                .arg(bytes.size() - reader.position())};
    return {std::move(value), QString()};
}

} // namespace kelvo::channels
