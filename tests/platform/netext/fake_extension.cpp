// A packet-tunnel extension for the service tests. Its behaviour comes from
// the provider configuration entry "mode":
//   ok         apply the settings in "settings" (JSON text), then get a UDP
//              socket from the service (as the engine does) and start
//   fail       complete the start with the error fake/7
//   fail-cut   the same, with a text that a cut at 1 KiB would split
//              inside a character
//   no-settings  complete the start without asking for network settings
//   hang-stop  start like ok, never complete the stop
//   silent     start like ok, never answer messages
// It writes a line to stdout and stderr when it starts.
// Messages: "mark" answers the routing mark of its UDP socket as decimal
// text; "source-at-start" the source address an unmarked socket would have
// used towards 198.51.100.1 when the settings had just been applied (or
// "unreachable"), "source-now" the same at the time of asking; "rebind" asks
// the service for a new UDP socket, as the engine does when the path to its
// server changes, and answers "rebound"; anything else is echoed.
#include "platform/netext/provider/packet_tunnel_provider.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace kelvo::netext;

namespace {

constexpr const char* kOutputLine = "the fake extension writes this line";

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
        // Output that must not reach the service's own.
        std::fprintf(stdout, "%s\n", kOutputLine);
        std::fprintf(stderr, "%s\n", kOutputLine);
        std::fflush(nullptr);
        if (mode_ == "fail") {
            completion(ProviderError{"fake", 7, "refused"});
            return;
        }
        if (mode_ == "fail-cut") {
            completion(ProviderError{"fake", 7, std::string(1023, 'x') + "\xC3\xA9"});
            return;
        }
        if (mode_ == "no-settings") {
            completion(std::nullopt);
            return;
        }
        auto json = nlohmann::json::parse(text(protocol, "settings"), nullptr, false);
        auto settings = networkSettingsFromJson(json);
        setTunnelNetworkSettings(settings, [this, completion](std::optional<ProviderError> error) {
            if (!error) {
                int failure = 0;
                if (auto sockets = udpSockets())
                    udp_ = sockets->request(AF_INET, 0, false, failure).release();
                sourceAtStart_ = routeSource();
            }
            completion(error);
        });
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
        const std::string text(message.begin(), message.end());
        if (text == "source-at-start" || text == "source-now") {
            const std::string reply = text == "source-now" ? routeSource() : sourceAtStart_;
            completion(Bytes(reply.begin(), reply.end()));
            return;
        }
        if (text == "rebind") {
            int failure = 0;
            if (auto sockets = udpSockets()) {
                if (const int fd = sockets->request(AF_INET, 0, false, failure).release(); fd >= 0) {
                    ::close(udp_);
                    udp_ = fd;
                }
            }
            const std::string reply = failure == 0 ? "rebound" : "failed";
            completion(Bytes(reply.begin(), reply.end()));
            return;
        }
        if (text == "mark") {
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
    // The source address the routing picks for an unmarked socket.
    static std::string routeSource()
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        ::inet_pton(AF_INET, "198.51.100.1", &to.sin_addr);
        std::string source = "unreachable";
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            sockaddr_in local{};
            socklen_t size = sizeof local;
            char address[INET_ADDRSTRLEN] = {};
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
                ::inet_ntop(AF_INET, &local.sin_addr, address, sizeof address))
                source = address;
        }
        ::close(fd);
        return source;
    }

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
    std::string sourceAtStart_;
    int udp_ = -1;
};

} // namespace

int main(int argc, char** argv)
{
    return kelvoExtensionMain(argc, argv, [] { return std::make_unique<FakeProvider>(); });
}
