// A packet-tunnel extension for the service tests. Its behaviour comes from
// the provider configuration entry "mode":
//   ok         apply the settings in "settings" (JSON text), open a UDP socket, start
//   fail       complete the start with the error fake/7
//   hang-stop  start like ok, never complete the stop
//   silent     start like ok, never answer messages
// Messages: "mark" answers the routing mark of its UDP socket as decimal
// text; anything else is echoed.
#include "platform/netext/provider/packet_tunnel_provider.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

using namespace kelvo::netext;

namespace {

class FakeProvider : public PacketTunnelProvider {
public:
    ~FakeProvider() override
    {
        if (udp_ >= 0)
            ::close(udp_);
    }

    void startTunnel(const std::map<std::string, std::string>&, StartCompletion completion) override
    {
        auto protocol = std::dynamic_pointer_cast<const TunnelProviderProtocol>(protocolConfiguration());
        mode_ = text(protocol, "mode");
        if (mode_ == "fail") {
            completion(ProviderError{"fake", 7, "refused"});
            return;
        }
        auto json = nlohmann::json::parse(text(protocol, "settings"), nullptr, false);
        auto settings = networkSettingsFromJson(json);
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        setTunnelNetworkSettings(settings, [completion](std::optional<ProviderError> error) { completion(error); });
    }

    void stopTunnel(StopReason, StopCompletion completion) override
    {
        if (mode_ != "hang-stop")
            completion();
    }

    void handleAppMessage(const Bytes& message, MessageCompletion completion) override
    {
        if (mode_ == "silent" || !completion)
            return;
        if (std::string(message.begin(), message.end()) == "mark") {
            std::uint32_t mark = 0;
            socklen_t size = sizeof mark;
            ::getsockopt(udp_, SOL_SOCKET, SO_MARK, &mark, &size);
            const std::string reply = std::to_string(mark);
            completion(Bytes(reply.begin(), reply.end()));
            return;
        }
        completion(message);
    }

private:
    static std::string text(const std::shared_ptr<const TunnelProviderProtocol>& protocol, const std::string& key)
    {
        if (!protocol)
            return {};
        auto it = protocol->providerConfiguration.find(key);
        if (it == protocol->providerConfiguration.end())
            return {};
        if (const auto* s = std::get_if<std::string>(&it->second))
            return *s;
        return {};
    }

    std::string mode_;
    int udp_ = -1;
};

} // namespace

int main(int argc, char** argv)
{
    return kelvoExtensionMain(argc, argv, [] { return std::make_unique<FakeProvider>(); });
}
