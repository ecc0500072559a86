#pragma once

#include "platform/netext/common/provider_configuration.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::netext {

// A saved tunnel-provider configuration: what the service starts.
struct TunnelConfiguration {
    std::string name;
    ProviderConfiguration providerConfiguration;
    std::string extension; // executable name inside the service's extension folder

    bool operator==(const TunnelConfiguration&) const = default;
};

inline constexpr std::size_t kMaxNameBytes = 128;

// Names are shown to people and keyed on; control characters are refused.
bool isValidConfigurationName(std::string_view name);
// A bare file name: letters, digits, '.', '_' and '-', not starting with '.'.
bool isValidExtensionName(std::string_view name);

nlohmann::json tunnelConfigurationToJson(const TunnelConfiguration& configuration);
std::optional<TunnelConfiguration> tunnelConfigurationFromJson(const nlohmann::json& json);

} // namespace kelvo::netext
