#pragma once

#include "host/extension/adapter/tunnel_configuration.h"
#include "platform/netext/common/network_settings.h"

namespace kelvo::adapter {

// The tunnel interface settings a configuration asks of the system:
// addresses, routes for the ranges and the peers' allowed IPs, DNS with a
// match-all domain, and the MTU.
netext::NetworkSettings buildNetworkSettings(const TunnelConfiguration& configuration);

} // namespace kelvo::adapter
