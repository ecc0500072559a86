#pragma once

#include "host/extension/adapter/endpoint_resolver.h"
#include "platform/netext/common/provider_error.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kelvo::adapter {

// Why the tunnel adapter could not start or stop.
struct InvalidState {};
struct DnsResolutionFailed {
    std::vector<ResolutionFailure> failures; // one per endpoint that failed
};
struct NetworkSettingsRejected {
    netext::ProviderError systemError;
};
struct TunnelDescriptorNotFound {};
struct EngineStartFailed {
    std::int32_t result = -1; // the negative result of starting the engine
};

using AdapterError =
    std::variant<InvalidState, DnsResolutionFailed, NetworkSettingsRejected, TunnelDescriptorNotFound, EngineStartFailed>;

inline constexpr const char* kAdapterErrorDomain = "kelvo.tunnel-adapter";

// The error object the system receives: the adapter's domain, a code per
// kind (1 to 5, in the order above) and a message naming the details.
netext::ProviderError toProviderError(const AdapterError& error);

} // namespace kelvo::adapter
