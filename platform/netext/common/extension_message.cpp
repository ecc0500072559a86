/*
 * Turns one frame's JSON text from an extension into an ExtensionMessage, or nothing. The "op"
 * string picks the kind, and each kind then requires or reads only its own members. The parsed
 * document is kept whole in body for later readers.
 */
#include "platform/netext/common/extension_message.h"

#include "platform/netext/common/provider_channel.h"
#include "platform/netext/common/service_protocol.h"

namespace kelvo::netext {

namespace {

// Only an integer "id" counts; a string or floating id yields nothing, which makes the caller drop
// the message.
std::optional<std::int64_t> idOf(const nlohmann::json& message)
{
    auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer())
        return std::nullopt;
    return id->get<std::int64_t>();
}

} // namespace

std::optional<ExtensionMessage> decodeExtensionMessage(std::string_view text)
{
    ExtensionMessage out;
    // Parsing without exceptions marks bad text as discarded, which the next check rejects.
    out.body = nlohmann::json::parse(text, nullptr, false);
    const auto& message = out.body;
    if (message.is_discarded() || !message.is_object())
        return std::nullopt;
    auto op = message.find("op");
    if (op == message.end() || !op->is_string())
        return std::nullopt;
    const std::string& name = op->get_ref<const std::string&>();
    if (name == channel::kStarted) {
        out.kind = ExtensionMessage::Kind::Started;
        // A missing "error" means the start succeeded; a present one is read leniently by
        // providerErrorFromJson.
        if (auto error = message.find("error"); error != message.end())
            out.error = providerErrorFromJson(*error);
    } else if (name == channel::kSettings) {
        out.kind = ExtensionMessage::Kind::Settings;
        auto id = idOf(message);
        if (!id)
            return std::nullopt;
        out.id = *id;
    } else if (name == channel::kMessageReply) {
        out.kind = ExtensionMessage::Kind::MessageReply;
        auto id = idOf(message);
        if (!id)
            return std::nullopt;
        out.id = *id;
        // A missing, null or non-string "data" leaves data empty with no error, and Base64 that
        // fails to decode does the same.
        if (auto data = message.find("data"); data != message.end() && data->is_string()) {
            out.data = base64Decode(data->get_ref<const std::string&>());
            // A reply must fit the client's reply frame.
            if (out.data && out.data->size() > kMaxMessageBytes) {
                out.data.reset();
                out.error = serviceError(ServiceErrorCode::Oversized, "The tunnel extension's reply is too large.");
            }
        }
    } else if (name == channel::kStopped) {
        out.kind = ExtensionMessage::Kind::Stopped;
    } else {
        // An unknown op drops the whole message.
        return std::nullopt;
    }
    return out;
}

} // namespace kelvo::netext
