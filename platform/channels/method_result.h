#pragma once

#include "platform/channels/binary_reply.h"
#include "platform/channels/channel_error.h"

#include <QVariant>

namespace kelvo::channels {

// The answer a method call handler owes its caller: exactly one of
// success(), error() or notImplemented(). Copies share one state; calls after
// the first are ignored (and return false). If every copy is dropped without
// an answer, the caller receives the error "no_reply".
class MethodResult {
  public:
    explicit MethodResult(BinaryReply reply);

    bool success(const QVariant& result = QVariant()) const;
    bool error(const QString& code, const QString& message, const QVariant& details = QVariant()) const;
    bool error(const ErrorInfo& info) const { return error(info.code, info.message, info.details); }
    bool notImplemented() const;

  private:
    struct Guard;
    BinaryReply reply_;
    std::shared_ptr<Guard> guard_;
};

} // namespace kelvo::channels
