#pragma once

#include "interface/core/vpn/vpn_status_broadcast.h"

#include <QFuture>

namespace kelvo::ui {

// The VPN as the controller sees it. Failures are failed futures; an error on
// the events stream means the VPN service cannot be reached.
class VpnAdapter {
  public:
    virtual ~VpnAdapter() = default;

    virtual QFuture<VpnStatus> getStatus() = 0;
    // Every later status change; many listeners allowed.
    virtual VpnStatusStream events() = 0;
    // Completes when the stop request was handled; fails when the stop was
    // not confirmed.
    virtual QFuture<void> disconnect() = 0;
    // Removes the access the device keeps for the VPN service; fails when the
    // access is still there.
    virtual QFuture<void> clearCredentials() = 0;
};

} // namespace kelvo::ui
