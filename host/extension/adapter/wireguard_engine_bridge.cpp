/*
 * Puts the engine's C entry points behind EngineBridge, and can send the engine's UDP socket
 * requests through a service client. wireGuardEngineBridge gives every caller one shared instance.
 * useSocketsFrom installs or clears that socket source through bridge::setSocketSource.
 */
#include "host/extension/adapter/engine_bridge.h"

#include "engine/bridge/bridge_sockets.h"
#include "engine/bridge/wireguard_bridge.h"
#include "platform/keychain/secret_bytes.h"

#include <cstdlib>
#include <span>

namespace kelvo::adapter {

namespace {

// Sockets from the service, for a process that may not mark its own.
class ServiceSocketSource : public io::SocketSource {
public:
    explicit ServiceSocketSource(std::shared_ptr<netext::UdpSocketClient> client) : client_(std::move(client)) {}
    io::UniqueFd openUdp(int family, uint16_t port, bool share, int& error) override
    {
        // release() moves the descriptor out of the client's holder into io::UniqueFd, so one
        // owner closes it.
        return io::UniqueFd(client_->request(family, port, share, error).release());
    }

private:
    std::shared_ptr<netext::UdpSocketClient> client_;
};

class WireGuardEngineBridge : public EngineBridge {
public:
    void setLogger(void* context, LogCallback callback) override { wgSetLogger(context, callback); }
    std::int32_t turnOn(const char* settings, std::int32_t tunFd) override { return wgTurnOn(settings, tunFd); }
    void turnOff(std::int32_t handle) override { wgTurnOff(handle); }
    std::optional<std::string> getConfig(std::int32_t handle) override
    {
        char* text = wgGetConfig(handle);
        // A null reply from the engine is passed on as nothing.
        if (!text)
            return std::nullopt;
        std::string out(text);
        // The reply holds the private key; the copy goes to the caller,
        // who wipes it once read.
        keychain::secureZero(std::as_writable_bytes(std::span(text, out.size())));
        std::free(text);
        return out;
    }
    void bumpSockets(std::int32_t handle) override { wgBumpSockets(handle); }
    void useSocketsFrom(std::shared_ptr<netext::UdpSocketClient> sockets) override
    {
        // A null client installs a null source rather than a wrapper with no client in it.
        bridge::setSocketSource(sockets ? std::make_shared<ServiceSocketSource>(std::move(sockets)) : nullptr);
    }
};

} // namespace

std::shared_ptr<EngineBridge> wireGuardEngineBridge()
{
    // A function-local static is created once, on the first call, with thread-safe initialization,
    // so every adapter built from it drives the same bridge.
    static auto bridge = std::make_shared<WireGuardEngineBridge>();
    return bridge;
}

} // namespace kelvo::adapter
