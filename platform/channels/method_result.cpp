/*
 * Holds the reply owed for one method call and encodes each answer with the envelope. A shared
 * Guard, alive as long as any copy of the result, sends a no_reply error when it is destroyed.
 * This relies on the header's one-answer rule, under which that send has effect only if no answer
 * was given first.
 */
#include "platform/channels/method_result.h"

#include "platform/channels/method_envelope.h"

namespace kelvo::channels {

// Answers "no_reply" when the last copy of an unanswered result goes away.
struct MethodResult::Guard {
    explicit Guard(BinaryReply r) : reply(std::move(r)) {}
    BinaryReply reply;
    ~Guard() {
        reply.send(MethodEnvelope::encodeError({QString::fromLatin1(kNoReplyCode),
                                                QStringLiteral("The handler finished without replying."),
                                                QVariant()}));
    }
};

// reply_ and the guard hold copies of the same reply. Answers go through reply_, and the guard's
// send comes last.
MethodResult::MethodResult(BinaryReply reply)
    : reply_(reply), guard_(std::make_shared<Guard>(reply)) {}

bool MethodResult::success(const QVariant& result) const {
    return reply_.send(MethodEnvelope::encodeSuccess(result));
}

bool MethodResult::error(const QString& code, const QString& message, const QVariant& details) const {
    return reply_.send(MethodEnvelope::encodeError({code, message, details}));
}

// The empty message is the envelope's form for "not implemented".
bool MethodResult::notImplemented() const { return reply_.send(QByteArray()); }

} // namespace kelvo::channels
