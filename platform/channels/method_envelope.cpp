/*
 * Maps calls, replies and stream events to lists that the standard codec encodes. Encoding never
 * drops an answer. A result that cannot be encoded becomes an unsupported_value error, and error
 * details that cannot be encoded are replaced by null. Decoding checks each list's shape and tag,
 * and turns anything unexpected into a malformed_reply error instead of failing.
 */
#include "platform/channels/method_envelope.h"

#include "platform/channels/standard_message_codec.h"

namespace kelvo::channels {
namespace {

constexpr qint64 kSuccessTag = 0;
constexpr qint64 kErrorTag = 1;

MethodReply malformedReply(const QString& why) {
    return MethodReply::failure({QString::fromLatin1(kMalformedReplyCode),
                                 QStringLiteral("The reply could not be decoded: ") + why, QVariant()});
}

// Checks for an exact QString type, so a byte array or a number in a name, code or message slot
// fails the check.
bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

} // namespace

QByteArray MethodEnvelope::encodeCall(const MethodCall& call, QString* error) {
    EncodeResult encoded = StandardMessageCodec::encode(QVariantList{call.method, call.arguments});
    // error is written only on failure and only when a pointer is given; failed bytes are empty.
    if (!encoded.ok() && error)
        *error = encoded.error;
    return encoded.bytes;
}

std::optional<MethodCall> MethodEnvelope::decodeCall(const QByteArray& bytes, QString* error) {
    const DecodeResult decoded = StandardMessageCodec::decode(bytes);
    if (!decoded.ok()) {
        if (error)
            *error = decoded.error;
        return std::nullopt;
    }
    // A value that is not a list becomes an empty list, so it fails the size check below with the
    // shape message.
    const QVariantList parts = decoded.value.typeId() == QMetaType::QVariantList ? decoded.value.toList()
                                                                                 : QVariantList();
    // For example, ["ping"] has one part and [7, null] has no text name; both are refused.
    if (parts.size() != 2 || !isText(parts[0])) {
        if (error)
            *error = QStringLiteral("a call is a list of a method name and an argument");
        return std::nullopt;
    }
    return MethodCall{parts[0].toString(), parts[1]};
}

QByteArray MethodEnvelope::encodeSuccess(const QVariant& result) {
    EncodeResult encoded = StandardMessageCodec::encode(QVariantList{kSuccessTag, result});
    // Falling back to an error keeps the caller from getting no reply. For example, a QPoint
    // result is answered with unsupported_value.
    if (!encoded.ok()) {
        return encodeError({QString::fromLatin1(kUnsupportedValueCode),
                            QStringLiteral("The result could not be encoded: ") + encoded.error,
                            QVariant()});
    }
    return encoded.bytes;
}

QByteArray MethodEnvelope::encodeError(const ErrorInfo& error) {
    EncodeResult encoded =
        StandardMessageCodec::encode(QVariantList{kErrorTag, error.code, error.message, error.details});
    if (!encoded.ok()) {
        // Keep the code and message; only the details could not travel.
        encoded = StandardMessageCodec::encode(
            QVariantList{kErrorTag, error.code, error.message, QVariant()});
    }
    return encoded.bytes;
}

MethodReply MethodEnvelope::decodeReply(const QByteArray& bytes) {
    // The empty message means not implemented, which is also what MethodResult::notImplemented()
    // sends.
    if (bytes.isEmpty())
        return MethodReply::notImplemented();
    const DecodeResult decoded = StandardMessageCodec::decode(bytes);
    if (!decoded.ok())
        return malformedReply(decoded.error);
    if (decoded.value.typeId() != QMetaType::QVariantList)
        return malformedReply(QStringLiteral("not a list"));
    const QVariantList parts = decoded.value.toList();
    // The codec decodes every integer as qint64, so a valid tag always has type LongLong.
    if (parts.isEmpty() || parts[0].typeId() != QMetaType::LongLong)
        return malformedReply(QStringLiteral("no reply kind"));
    const qint64 tag = parts[0].toLongLong();
    // For example, [0, 42] gives success(42), [1, "e", "m", null] gives an error, and [0] or [2,
    // x] gives malformed_reply.
    if (tag == kSuccessTag && parts.size() == 2)
        return MethodReply::success(parts[1]);
    if (tag == kErrorTag && parts.size() == 4 && isText(parts[1]) && isText(parts[2]))
        return MethodReply::failure({parts[1].toString(), parts[2].toString(), parts[3]});
    return malformedReply(QStringLiteral("unknown reply form"));
}

} // namespace kelvo::channels
