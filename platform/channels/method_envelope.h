#pragma once
// The binary form of method calls and their replies, and of stream events,
// on top of the standard message codec:
//   call       list [method name (text), argument]
//   success    list [0, result]
//   error      list [1, code (text), message (text), details]
//   not implemented / end of stream: the empty message

#include "platform/channels/channel_error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace kelvo::channels {

struct MethodCall {
    QString method;
    QVariant arguments;
};

// A decoded reply (or stream event): exactly one of the three kinds.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    QVariant result;
    ErrorInfo error;

    static MethodReply success(QVariant result) { return {Kind::Success, std::move(result), {}}; }
    static MethodReply failure(ErrorInfo error) { return {Kind::Error, {}, std::move(error)}; }
    static MethodReply notImplemented() { return {}; }
};

class MethodEnvelope {
  public:
    // An argument the codec cannot carry yields no bytes; error says why.
    static QByteArray encodeCall(const MethodCall& call, QString* error);
    static std::optional<MethodCall> decodeCall(const QByteArray& bytes, QString* error);

    // A result the codec cannot carry is turned into an error reply.
    static QByteArray encodeSuccess(const QVariant& result);
    static QByteArray encodeError(const ErrorInfo& error);
    // Bytes that are not a reply decode as an error reply (malformed_reply).
    static MethodReply decodeReply(const QByteArray& bytes);
};

} // namespace kelvo::channels
