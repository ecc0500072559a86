#pragma once

#include "platform/netext/common/socket_channel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvo::adapter {

// The engine's C exports, behind an interface so that the adapter can be
// tested without a running engine.
class EngineBridge {
public:
    using LogCallback = void (*)(void* context, int level, const char* message);

    virtual ~EngineBridge() = default;
    virtual void setLogger(void* context, LogCallback callback) = 0;
    virtual std::int32_t turnOn(const char* settings, std::int32_t tunFd) = 0;
    virtual void turnOff(std::int32_t handle) = 0;
    // Holds the private key: the caller wipes it once read.
    virtual std::optional<std::string> getConfig(std::int32_t handle) = 0;
    virtual void bumpSockets(std::int32_t handle) = 0;
    // Instances turned on afterwards take their UDP sockets from `sockets`;
    // null lets them make their own.
    virtual void useSocketsFrom(std::shared_ptr<netext::UdpSocketClient> sockets) = 0;
};

// The real engine, linked into the extension.
std::shared_ptr<EngineBridge> wireGuardEngineBridge();

} // namespace kelvo::adapter
