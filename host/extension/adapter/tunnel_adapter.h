#pragma once

#include "host/extension/adapter/adapter_error.h"
#include "host/extension/adapter/engine_bridge.h"
#include "host/extension/adapter/path_monitor.h"
#include "host/extension/adapter/tunnel_configuration.h"
#include "platform/netext/provider/packet_tunnel_provider.h"
#include "platform/netext/provider/serial_queue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::adapter {


enum class LogLevel { Verbose = 0, Error = 1 };
using LogHandler = std::function<void(LogLevel level, std::string_view message)>;

// Runs a WireGuard tunnel for a packet-tunnel provider. Every operation and
// every completion runs on the adapter's one serial work queue.
class TunnelAdapter {
public:
    using Completion = std::function<void(std::optional<AdapterError>)>;
    using ConfigurationCompletion = std::function<void(std::optional<std::string>)>;

    virtual ~TunnelAdapter() = default;
    virtual void start(TunnelConfiguration configuration, Completion completion) = 0;
    virtual void stop(Completion completion) = 0;
    // The engine's get reply, or nothing when no engine runs. The reply
    // holds the private key: the completion wipes it once read.
    virtual void getRuntimeConfiguration(ConfigurationCompletion completion) = 0;
};

// The adapter on the real system: resolves endpoints, asks the provider for
// the network settings, finds the TUN descriptor, drives the engine bridge,
// and rebinds the engine's sockets when the path to a peer changes.
class WireGuardTunnelAdapter : public TunnelAdapter {
public:
    struct Options {
        std::shared_ptr<EngineBridge> bridge;
        std::function<std::optional<int>()> findTunDescriptor;
        std::chrono::milliseconds settingsWait{5000};
        PathMonitor::Options pathWatching; // its onPathChange is the adapter's own

    };

    // Holds the provider without owning it.
    WireGuardTunnelAdapter(netext::PacketTunnelProvider& provider, LogHandler log, Options options);
    ~WireGuardTunnelAdapter() override; // unregisters the logger and ends a running engine

    void start(TunnelConfiguration configuration, Completion completion) override;
    void stop(Completion completion) override;
    void getRuntimeConfiguration(ConfigurationCompletion completion) override;

private:
    static void forwardLog(void* context, int level, const char* message);
    std::optional<AdapterError> startOnQueue(const TunnelConfiguration& configuration);
    void stopWatchingPaths();

    netext::PacketTunnelProvider& provider_;
    LogHandler log_;
    Options options_;
    std::optional<std::int32_t> handle_;
    std::unique_ptr<PathMonitor> pathMonitor_;
    netext::SerialQueue queue_; // last: drained and joined before the rest goes
};

} // namespace kelvo::adapter
