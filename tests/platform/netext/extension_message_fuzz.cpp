// Any byte string an extension writes to its channel must decode to a
// message or to nothing, and whatever the service keeps from it must
// serialise into a reply that fits a frame: strict serialisation throws on
// ill-formed UTF-8, which the fuzzer reports as a crash.
#include "platform/netext/common/extension_message.h"
#include "platform/netext/common/frame_codec.h"
#include "platform/netext/common/network_settings.h"
#include "platform/netext/common/service_protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace kelvo::netext;

namespace {

// Input that does not start with '{' is wrapped into a well-shaped message
// whose texts and data are the input, so that the fuzzer reaches past the
// JSON parser without a seed corpus.
std::string messageText(std::string_view input)
{
    if (input.empty() || input.front() == '{')
        return std::string(input);
    static constexpr const char* kOps[] = {"started", "settings", "messageReply", "stopped"};
    const std::string_view rest = input.substr(1);
    const std::string text(rest);
    // Texts are kept up to a limit of 1 KiB; a repeated input crosses it at
    // every possible offset within a character.
    std::string repeated;
    while (!text.empty() && repeated.size() <= 1024)
        repeated += text;
    auto settings = nlohmann::json::parse(rest, nullptr, false);
    nlohmann::json message = {{"op", kOps[static_cast<unsigned char>(input.front()) % 4]},
                              {"id", static_cast<unsigned char>(input.front())},
                              {"error", {{"domain", text}, {"message", repeated}, {"code", 1}}},
                              {"data", base64Encode(Bytes(rest.begin(), rest.end()))},
                              {"settings", settings.is_discarded() ? nlohmann::json(nullptr) : settings}};
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = messageText(std::string_view(reinterpret_cast<const char*>(data), size));
    auto message = decodeExtensionMessage(text);
    if (!message)
        return 0;
    if (message->error) {
        const std::string reply = errorReply(INT64_MAX, *message->error).dump();
        if (reply.size() > kMaxFrameBytes)
            std::abort();
    }
    if (message->data) {
        auto reply = okReply(INT64_MAX);
        reply["data"] = base64Encode(*message->data);
        if (reply.dump().size() > kMaxFrameBytes)
            std::abort();
    }
    if (message->kind == ExtensionMessage::Kind::Settings) {
        if (auto settings = message->body.find("settings"); settings != message->body.end()) {
            if (auto parsed = networkSettingsFromJson(*settings))
                (void)networkSettingsToJson(*parsed).dump();
        }
    }
    return 0;
}
