// An extension that asks for whatever network settings it is told to: at
// the start the JSON text of the provider configuration entry "settings",
// and later the JSON text of each provider message. A message is answered
// with "applied" or the service's error message.
#include "platform/netext/provider/packet_tunnel_provider.h"

#include <string>

using namespace kelvo::netext;

namespace {

std::optional<NetworkSettings> settingsOf(const std::string& text)
{
    auto json = nlohmann::json::parse(text, nullptr, false);
    return json.is_discarded() ? std::nullopt : networkSettingsFromJson(json);
}

class SettingsInjector : public PacketTunnelProvider {
public:
    void startTunnel(const std::map<std::string, std::string>&, StartCompletion completion) override
    {
        auto protocol = std::dynamic_pointer_cast<const TunnelProviderProtocol>(protocolConfiguration());
        std::string text;
        if (protocol) {
            auto it = protocol->providerConfiguration.find("settings");
            if (it != protocol->providerConfiguration.end())
                if (const auto* s = std::get_if<std::string>(&it->second))
                    text = *s;
        }
        auto settings = settingsOf(text);
        if (!settings) {
            completion(ProviderError{"injector", 1, "unreadable settings"});
            return;
        }
        setTunnelNetworkSettings(settings, [completion](std::optional<ProviderError> error) { completion(error); });
    }

    void stopTunnel(StopReason, StopCompletion completion) override { completion(); }

    void handleAppMessage(const Bytes& message, MessageCompletion completion) override
    {
        auto settings = settingsOf(std::string(message.begin(), message.end()));
        if (!settings) {
            const std::string reply = "unreadable settings";
            completion(Bytes(reply.begin(), reply.end()));
            return;
        }
        setTunnelNetworkSettings(settings, [completion](std::optional<ProviderError> error) {
            const std::string reply = error ? error->message : std::string("applied");
            completion(Bytes(reply.begin(), reply.end()));
        });
    }
};

} // namespace

int main(int argc, char** argv)
{
    return kelvoExtensionMain(argc, argv, [] { return std::make_unique<SettingsInjector>(); });
}
