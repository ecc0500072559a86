#pragma once

#include <QString>

#include <functional>

namespace kelvo::netext {
class TunnelServiceClient;
}

namespace kelvo::bridge {

class AppleVPNBridge;

// Loads the configuration saved under `name` with the tunnel service and
// hands it to the bridge to hold; with `start`, also records a start and asks
// the service to start it. `done` tells whether the configuration was found.
void holdSavedTunnel(AppleVPNBridge& bridge, netext::TunnelServiceClient& client,
                     const QString& name, bool start, std::function<void(bool held)> done = {});

} // namespace kelvo::bridge
