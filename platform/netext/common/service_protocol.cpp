/*
 * Decodes one client request body into a ServiceRequest, or into a RequestDecodeError that carries
 * the id once one was read, and builds reply bodies. Checks run in order: a JSON object, a
 * non-negative integer id, a known op, a valid "name" for ops that target one configuration, then
 * the members of that op alone. Members belonging to other ops are ignored.
 */
#include "platform/netext/common/service_protocol.h"

#include <array>
#include <utility>

namespace kelvo::netext {

namespace {

// Maps wire names to ops in both directions; decodeServiceRequest and opName share it, so an added
// op needs an entry here.
constexpr std::array<std::pair<const char*, RequestOp>, 8> kOps{{
    {"list", RequestOp::List},
    {"save", RequestOp::Save},
    {"remove", RequestOp::Remove},
    {"start", RequestOp::Start},
    {"stop", RequestOp::Stop},
    {"status", RequestOp::Status},
    {"message", RequestOp::Message},
    {"subscribe", RequestOp::Subscribe},
}};

// Save takes its name from the configuration, and List and Subscribe need none.
bool needsName(RequestOp op)
{
    return op == RequestOp::Remove || op == RequestOp::Start || op == RequestOp::Stop || op == RequestOp::Status
        || op == RequestOp::Message;
}

// Only bytes 0x20 to 0x7E pass; control bytes, including newlines, and any non-ASCII byte fail.
bool isPrintableAscii(std::string_view text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

} // namespace

std::string opName(RequestOp op)
{
    for (const auto& [name, value] : kOps) {
        if (value == op)
            return name;
    }
    // Every RequestOp has an entry, so the empty result is not reached for a valid enum value.
    return {};
}

std::variant<ServiceRequest, RequestDecodeError> decodeServiceRequest(std::string_view body)
{
    nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return RequestDecodeError{std::nullopt, "The request is not a JSON object."};
    auto id = json.find("id");
    // A negative id is rejected without an id, so the error reply carries a null id.
    if (id == json.end() || !id->is_number_integer() || id->get<std::int64_t>() < 0)
        return RequestDecodeError{std::nullopt, "The request has no valid id."};
    ServiceRequest request;
    request.id = id->get<std::int64_t>();
    auto op = json.find("op");
    if (op == json.end() || !op->is_string())
        return RequestDecodeError{request.id, "The request has no operation."};
    bool known = false;
    for (const auto& [name, value] : kOps) {
        if (op->get_ref<const std::string&>() == name) {
            request.op = value;
            known = true;
        }
    }
    if (!known)
        return RequestDecodeError{request.id, "Unknown operation."};
    if (needsName(request.op)) {
        auto name = json.find("name");
        if (name == json.end() || !name->is_string())
            return RequestDecodeError{request.id, "The request needs a configuration name."};
        // A name of the right type that breaks the rule gets the rule text as its message.
        if (!isValidConfigurationName(name->get_ref<const std::string&>()))
            return RequestDecodeError{request.id, kConfigurationNameRule};
        request.name = name->get<std::string>();
    }
    switch (request.op) {
    case RequestOp::List: {
        auto after = json.find("after");
        // A missing or null "after" leaves it empty.
        if (after != json.end() && !after->is_null()) {
            if (!after->is_string() || after->get_ref<const std::string&>().size() > kMaxNameBytes)
                return RequestDecodeError{request.id, "The list position is not valid."};
            request.after = after->get<std::string>();
        }
        break;
    }
    case RequestOp::Save: {
        auto configuration = json.find("configuration");
        if (configuration == json.end() || !configuration->is_object())
            return RequestDecodeError{request.id, "The request has no configuration."};
        // A string name is checked first, so a bad name gets the naming rule as its message rather
        // than the general invalid-configuration one.
        if (auto name = configuration->find("name");
            name != configuration->end() && name->is_string() && !isValidConfigurationName(name->get_ref<const std::string&>()))
            return RequestDecodeError{request.id, kConfigurationNameRule};
        request.configuration = tunnelConfigurationFromJson(*configuration);
        if (!request.configuration)
            return RequestDecodeError{request.id, "The configuration is not valid."};
        // The size limit is measured on the parsed configuration serialized again, not on the
        // request's bytes, and fails with Oversized instead of Malformed.
        if (tunnelConfigurationToJson(*request.configuration).dump().size() > kMaxConfigurationBytes)
            return RequestDecodeError{request.id, "The configuration is larger than 32 KiB.", ServiceErrorCode::Oversized};
        // Save's target name comes from the parsed configuration.
        request.name = request.configuration->name;
        break;
    }
    case RequestOp::Message: {
        auto data = json.find("data");
        if (data == json.end() || !data->is_string())
            return RequestDecodeError{request.id, "The message has no data."};
        auto bytes = base64Decode(data->get_ref<const std::string&>());
        // The cap applies to the decoded bytes; invalid Base64 and data that is too long get the
        // same message.
        if (!bytes || bytes->size() > kMaxMessageBytes)
            return RequestDecodeError{request.id, "The message data is not valid."};
        request.data = std::move(*bytes);
        break;
    }
    case RequestOp::Start: {
        auto bus = json.find("sessionBus");
        // The bus address is optional; when given, it must be printable ASCII within
        // kMaxBusAddressBytes.
        if (bus != json.end() && !bus->is_null()) {
            if (!bus->is_string() || bus->get_ref<const std::string&>().size() > kMaxBusAddressBytes
                || !isPrintableAscii(bus->get_ref<const std::string&>()))
                return RequestDecodeError{request.id, "The session bus address is not valid."};
            request.sessionBusAddress = bus->get<std::string>();
        }
        break;
    }
    default:
        break;
    }
    return request;
}

ProviderError serviceError(ServiceErrorCode code, std::string message)
{
    return ProviderError{kServiceErrorDomain, static_cast<std::int64_t>(code), std::move(message)};
}

nlohmann::json okReply(std::int64_t id)
{
    return {{"id", id}, {"ok", true}};
}

nlohmann::json errorReply(std::optional<std::int64_t> id, const ProviderError& error)
{
    nlohmann::json out = {{"ok", false}, {"error", providerErrorToJson(error)}};
    // An unknown id is sent as JSON null, so the member is always present.
    out["id"] = id ? nlohmann::json(*id) : nlohmann::json(nullptr);
    return out;
}

} // namespace kelvo::netext
