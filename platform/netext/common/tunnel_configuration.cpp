/*
 * Checks names and converts saved tunnel configurations to and from JSON.
 * tunnelConfigurationFromJson returns nothing unless both names pass their checks and the provider
 * configuration parses.
 */
#include "platform/netext/common/tunnel_configuration.h"

#include "platform/netext/common/utf8_text.h"

namespace kelvo::netext {

namespace {
constexpr std::size_t kMaxExtensionNameBytes = 64;
}

bool isValidConfigurationName(std::string_view name)
{
    // The limit counts bytes, not characters, so 40 three-byte characters already reach 120.
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    for (std::size_t position = 0; position < name.size();) {
        // Stops at the first ill-formed sequence or control character, so a name containing a tab
        // or a stray 0xFF byte is refused.
        const auto codePoint = nextCodePoint(name, position);
        if (!codePoint || isControlCharacter(*codePoint))
            return false;
    }
    return true;
}

bool isValidExtensionName(std::string_view name)
{
    // Refusing a leading dot excludes ".", ".." and hidden files, and since '/' is not in the
    // allowed set, a name cannot hold a path separator.
    if (name.empty() || name.size() > kMaxExtensionNameBytes || name.front() == '.')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

nlohmann::json tunnelConfigurationToJson(const TunnelConfiguration& configuration)
{
    return {{"name", configuration.name},
            {"providerConfiguration", providerConfigurationToJson(configuration.providerConfiguration)},
            {"extension", configuration.extension}};
}

std::optional<TunnelConfiguration> tunnelConfigurationFromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    auto name = json.find("name");
    auto provider = json.find("providerConfiguration");
    auto extension = json.find("extension");
    // The provider value's JSON type is left for providerConfigurationFromJson to judge.
    if (name == json.end() || !name->is_string() || extension == json.end() || !extension->is_string() || provider == json.end())
        return std::nullopt;
    TunnelConfiguration out;
    out.name = name->get<std::string>();
    out.extension = extension->get<std::string>();
    if (!isValidConfigurationName(out.name) || !isValidExtensionName(out.extension))
        return std::nullopt;
    auto map = providerConfigurationFromJson(*provider);
    if (!map)
        return std::nullopt;
    out.providerConfiguration = std::move(*map);
    return out;
}

} // namespace kelvo::netext
