#pragma once

#include "platform/netext/common/base64.h"
#include "platform/netext/common/provider_error.h"
#include "platform/netext/common/tunnel_configuration.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvo::netext {

// Requests a client sends to the tunnel service. Every request carries an
// "id" that its reply repeats; status events carry "event" instead.
enum class RequestOp { List, Save, Remove, Start, Stop, Status, Message, Subscribe };

struct ServiceRequest {
    std::int64_t id = 0;
    RequestOp op = RequestOp::List;
    std::string name;                         // Remove, Start, Stop, Status, Message
    std::optional<TunnelConfiguration> configuration; // Save
    Bytes data;                               // Message
    std::string sessionBusAddress;            // Start: the owner's D-Bus session bus
    std::string after;                        // List: the page after this name
};

// Error codes of the service's own error domain.
enum class ServiceErrorCode : std::int64_t {
    Malformed = 1,
    Oversized = 2,
    NotFound = 3,
    PermissionDenied = 4,
    Busy = 5,
    NotConnected = 6,
    Timeout = 7,
    Internal = 8,
    ExtensionUnavailable = 9,
    ExtensionExited = 10,
    NetworkSettingsRejected = 11,
};

struct RequestDecodeError {
    std::optional<std::int64_t> id; // when the request got that far
    std::string message;
    ServiceErrorCode code = ServiceErrorCode::Malformed;
};

inline constexpr std::size_t kMaxMessageBytes = 16 * 1024;
inline constexpr std::size_t kMaxBusAddressBytes = 1024;

std::variant<ServiceRequest, RequestDecodeError> decodeServiceRequest(std::string_view body);

std::string opName(RequestOp op);
ProviderError serviceError(ServiceErrorCode code, std::string message);

// Reply bodies.
nlohmann::json okReply(std::int64_t id);
nlohmann::json errorReply(std::optional<std::int64_t> id, const ProviderError& error);

} // namespace kelvo::netext
