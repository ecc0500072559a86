/*
 * Joins the two messenger ends by setting each one's peer to the other.
 */
#include "platform/channels/messenger_link.h"

namespace kelvo::channels {

MessengerLink::MessengerLink(QObject* parent) : QObject(parent) {
    host_.peer_ = &interface_;
    interface_.peer_ = &host_;
}

} // namespace kelvo::channels
