/*
 * Maps a ProviderConfiguration to JSON, wrapping each value in a one-member object whose key,
 * "data" or "string", records which variant alternative it holds. Reading it back applies limits
 * on entry count, key length and value size.
 */
#include "platform/netext/common/provider_configuration.h"

namespace kelvo::netext {

nlohmann::json providerConfigurationToJson(const ProviderConfiguration& configuration)
{
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : configuration) {
        if (const auto* bytes = std::get_if<Bytes>(&value))
            out[key] = {{"data", base64Encode(*bytes)}};
        else
            out[key] = {{"string", std::get<std::string>(value)}};
    }
    return out;
}

std::optional<ProviderConfiguration> providerConfigurationFromJson(const nlohmann::json& json)
{
    if (!json.is_object() || json.size() > kMaxConfigEntries)
        return std::nullopt;
    ProviderConfiguration out;
    for (const auto& [key, value] : json.items()) {
        // Each value must have exactly one member; an object carrying both "data" and "string", or
        // neither, is rejected.
        if (key.empty() || key.size() > kMaxConfigKeyBytes || !value.is_object() || value.size() != 1)
            return std::nullopt;
        if (auto data = value.find("data"); data != value.end()) {
            if (!data->is_string())
                return std::nullopt;
            auto bytes = base64Decode(data->get_ref<const std::string&>());
            // The size limit applies to the decoded bytes, not to the Base64 text.
            if (!bytes || bytes->size() > kMaxConfigValueBytes)
                return std::nullopt;
            out.emplace(key, std::move(*bytes));
        } else if (auto text = value.find("string"); text != value.end()) {
            if (!text->is_string() || text->get_ref<const std::string&>().size() > kMaxConfigValueBytes)
                return std::nullopt;
            out.emplace(key, text->get<std::string>());
        } else {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace kelvo::netext
