#pragma once

#include "host/extension/adapter/endpoint.h"
#include "host/extension/adapter/tunnel_configuration.h"
#include "platform/keychain/secret_bytes.h"

#include <optional>
#include <vector>

namespace kelvo::adapter {

// The engine's set request for a configuration, in the cross-platform
// configuration protocol (key=value lines). resolvedEndpoints holds one
// entry per peer, empty where the peer's endpoint did not resolve. The
// text holds the private key, so it comes back in a buffer that wipes
// itself.
keychain::SecretBytes engineConfigurationText(const TunnelConfiguration& configuration,
                                              const std::vector<std::optional<ResolvedEndpoint>>& resolvedEndpoints);

} // namespace kelvo::adapter
