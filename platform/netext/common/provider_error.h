#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvo::netext {

// An error object as extensions report it and clients receive it.
struct ProviderError {
    std::string domain;
    std::int64_t code = 0;
    std::string message;

    bool operator==(const ProviderError&) const = default;
};

// Errors the service itself reports.
inline constexpr const char* kServiceErrorDomain = "kelvo.tunnel-service";

nlohmann::json providerErrorToJson(const std::optional<ProviderError>& error);
// Texts come back as well-formed UTF-8 of at most 1 KiB each, whatever was sent.
std::optional<ProviderError> providerErrorFromJson(const nlohmann::json& json);

} // namespace kelvo::netext
