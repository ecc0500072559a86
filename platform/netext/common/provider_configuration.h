#pragma once

#include "platform/netext/common/base64.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace kelvo::netext {

// One entry of a provider configuration: either bytes or text. The
// distinction matters to extensions, which may require bytes.
using ConfigValue = std::variant<Bytes, std::string>;
using ProviderConfiguration = std::map<std::string, ConfigValue>;

inline constexpr std::size_t kMaxConfigEntries = 32;
inline constexpr std::size_t kMaxConfigKeyBytes = 128;
inline constexpr std::size_t kMaxConfigValueBytes = 16 * 1024;

// {"key": {"data": "<base64>"} | {"string": "text"}, ...}
nlohmann::json providerConfigurationToJson(const ProviderConfiguration& configuration);
// Nothing when the shape, the sizes or the Base64 are wrong.
std::optional<ProviderConfiguration> providerConfigurationFromJson(const nlohmann::json& json);

} // namespace kelvo::netext
