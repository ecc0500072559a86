#pragma once

#include "platform/netext/common/base64.h"
#include "platform/netext/common/provider_error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvo::netext {

// A message from an extension on its private channel, checked for shape.
// The extension runs as its user, so every byte of it is untrusted.
struct ExtensionMessage {
    enum class Kind { Started, Settings, MessageReply, Stopped };

    Kind kind = Kind::Stopped;
    std::int64_t id = 0;                // Settings, MessageReply
    std::optional<ProviderError> error; // Started: the start failed; MessageReply: the reply is unusable
    std::optional<Bytes> data;          // MessageReply
    nlohmann::json body;                // the whole message; Settings reads its "settings"
};

// Nothing for text that is not a message of a known kind with the members
// that kind needs; the service ignores those.
std::optional<ExtensionMessage> decodeExtensionMessage(std::string_view text);

} // namespace kelvo::netext
