/*
 * Builds the exception text of three channel failures while keeping their fields for callers.
 * ChannelError reads "code: message", NotImplementedError names the method and channel, and
 * MissingPluginError names the channel.
 */
#include "platform/channels/channel_error.h"

namespace kelvo::channels {

// Details stay out of the text: code "no_reply" with message "gone" reads "no_reply: gone".
ChannelError::ChannelError(ErrorInfo info)
    : std::runtime_error(QStringLiteral("%1: %2").arg(info.code, info.message).toStdString()),
      info_(std::move(info)) {}

NotImplementedError::NotImplementedError(const QString& channel, const QString& method)
    : std::runtime_error(QStringLiteral("No implementation found for method %1 on channel %2")
                             .arg(method, channel)
                             .toStdString()),
      channel_(channel), method_(method) {}

MissingPluginError::MissingPluginError(const QString& channel)
    : std::runtime_error(
          QStringLiteral("No plugin is registered for channel %1; the host must register it before the "
                         "interface starts")
              .arg(channel)
              .toStdString()),
      channel_(channel) {}

} // namespace kelvo::channels
