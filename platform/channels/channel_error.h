#pragma once

#include <QString>
#include <QVariant>

#include <stdexcept>

namespace kelvo::channels {

// An error reply of a channel: a code, a message and optional details (any
// codec value, or null).
struct ErrorInfo {
    QString code;
    QString message;
    QVariant details;
};

// Codes this layer itself uses when it answers instead of a handler.
inline constexpr char kMalformedCallCode[] = "malformed_call";
inline constexpr char kMalformedReplyCode[] = "malformed_reply";
inline constexpr char kUnsupportedValueCode[] = "unsupported_value";
inline constexpr char kNoReplyCode[] = "no_reply";

// The failure of a future returned by a channel call when the other side
// answered with an error.
class ChannelError : public std::runtime_error {
  public:
    explicit ChannelError(ErrorInfo info);

    const ErrorInfo& info() const { return info_; }
    const QString& code() const { return info_.code; }
    const QString& message() const { return info_.message; }
    const QVariant& details() const { return info_.details; }

  private:
    ErrorInfo info_;
};

// The failure when nothing on the other side serves the channel or method.
class NotImplementedError : public std::runtime_error {
  public:
    NotImplementedError(const QString& channel, const QString& method);

    const QString& channel() const { return channel_; }
    const QString& method() const { return method_; }

  private:
    QString channel_;
    QString method_;
};

// Creating a client fails with this when the host registered no plugin that
// serves the client's channel.
class MissingPluginError : public std::runtime_error {
  public:
    explicit MissingPluginError(const QString& channel);

    const QString& channel() const { return channel_; }

  private:
    QString channel_;
};

} // namespace kelvo::channels
