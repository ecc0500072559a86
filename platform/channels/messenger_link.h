#pragma once

#include "platform/channels/binary_messenger.h"

namespace kelvo::channels {

// The in-process link between the host and the interface: two messenger ends
// joined to each other. The host registers its plugins and handlers on
// hostSide(); the interface talks to them through interfaceSide(). Both ends
// live as long as the link.
class MessengerLink : public QObject {
    Q_OBJECT
  public:
    explicit MessengerLink(QObject* parent = nullptr);

    BinaryMessenger* hostSide() { return &host_; }
    BinaryMessenger* interfaceSide() { return &interface_; }

  private:
    BinaryMessenger host_;
    BinaryMessenger interface_;
};

} // namespace kelvo::channels
