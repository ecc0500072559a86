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

// Small enough that a name's file in the store always fits a file name.
inline constexpr std::size_t kMaxNameBytes = 120;
// A saved configuration's JSON form, so that any one fits a reply frame.
inline constexpr std::size_t kMaxConfigurationBytes = 32 * 1024;
inline constexpr const char* kConfigurationNameRule =
    "A configuration name is 1 to 120 bytes of UTF-8 text without control characters.";

// Names are shown to people and keyed on: well-formed UTF-8 without
// control characters.
bool isValidConfigurationName(std::string_view name);
// A bare file name: letters, digits, '.', '_' and '-', not starting with '.'.
bool isValidExtensionName(std::string_view name);

nlohmann::json tunnelConfigurationToJson(const TunnelConfiguration& configuration);
std::optional<TunnelConfiguration> tunnelConfigurationFromJson(const nlohmann::json& json);

} // namespace kelvo::netext
