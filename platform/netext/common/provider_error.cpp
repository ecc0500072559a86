/*
 * Converts provider errors to and from JSON and reads them leniently. Any member that is missing
 * or of the wrong type keeps its default, and texts pass through toValidUtf8 with a 1024-byte
 * limit.
 */
#include "platform/netext/common/provider_error.h"

#include "platform/netext/common/utf8_text.h"

namespace kelvo::netext {

namespace {
constexpr std::size_t kMaxErrorTextBytes = 1024;
}

nlohmann::json providerErrorToJson(const std::optional<ProviderError>& error)
{
    // No error is written as JSON null.
    if (!error)
        return nullptr;
    return {{"domain", error->domain}, {"code", error->code}, {"message", error->message}};
}

std::optional<ProviderError> providerErrorFromJson(const nlohmann::json& json)
{
    // Only a non-object fails; an empty object gives an error with empty texts and code 0.
    if (!json.is_object())
        return std::nullopt;
    ProviderError error;
    if (auto it = json.find("domain"); it != json.end() && it->is_string())
        error.domain = toValidUtf8(it->get_ref<const std::string&>(), kMaxErrorTextBytes);
    if (auto it = json.find("code"); it != json.end() && it->is_number_integer())
        error.code = it->get<std::int64_t>();
    if (auto it = json.find("message"); it != json.end() && it->is_string())
        error.message = toValidUtf8(it->get_ref<const std::string&>(), kMaxErrorTextBytes);
    return error;
}

} // namespace kelvo::netext
