/*
 * Links the status event stream to the reporter: listening installs a listener that forwards each
 * status map, cancelling clears it, and neither reports an error.
 */
#include "status_stream_handler.h"

namespace kelvo::bridge {

std::optional<channels::ErrorInfo> StatusStreamHandler::onListen(const QVariant&,
                                                                 const channels::EventSink& sink) {
    // With the reporter gone, listening still succeeds but no event arrives.
    if (reporter_)
        reporter_->setListener([sink](const QVariantMap& status) { sink.success(status); });
    return std::nullopt;
}

std::optional<channels::ErrorInfo> StatusStreamHandler::onCancel(const QVariant&) {
    if (reporter_)
        reporter_->clearListener();
    return std::nullopt;
}

} // namespace kelvo::bridge
