/*
 * The adapter runs start, stop and configuration reads as tasks on queue_, so handle_ and
 * pathMonitor_ are touched only there. A start resolves the peers' endpoints, applies the network
 * settings and waits for the provider's answer. It then builds the engine text, finds the TUN
 * descriptor and turns the engine on. Last, it follows the paths to the resolved endpoints, and a
 * path change posts bumpSockets onto the queue. Engine log lines reach log_ through forwardLog,
 * with this object as the callback context.
 */
#include "host/extension/adapter/tunnel_adapter.h"

#include "host/extension/adapter/endpoint_resolver.h"
#include "host/extension/adapter/engine_configuration_text.h"
#include "host/extension/adapter/network_settings_builder.h"
#include "host/extension/adapter/path_monitor.h"
#include "host/extension/adapter/tun_descriptor.h"
#include "platform/netext/common/service_protocol.h"
#include "platform/netext/common/tunnel_routing_mark.h"

#include <condition_variable>
#include <mutex>

namespace kelvo::adapter {

WireGuardTunnelAdapter::WireGuardTunnelAdapter(netext::PacketTunnelProvider& provider, LogHandler log, Options options)
    : provider_(provider), log_(std::move(log)), options_(std::move(options))
{
    // Without a finder given, descriptors are probed with findTunDescriptor.
    if (!options_.findTunDescriptor)
        options_.findTunDescriptor = findTunDescriptor;
    options_.bridge->setLogger(this, &WireGuardTunnelAdapter::forwardLog);
}

WireGuardTunnelAdapter::~WireGuardTunnelAdapter()
{
    // Pending tasks run first. The logger is detached next, so the engine no longer calls into
    // this object. Then the monitor's thread is joined, and only after that is the engine turned
    // off.
    queue_.drain();
    options_.bridge->setLogger(nullptr, nullptr);
    pathMonitor_.reset();
    if (handle_)
        options_.bridge->turnOff(*handle_);
    handle_.reset();
}

void WireGuardTunnelAdapter::forwardLog(void* context, int level, const char* message)
{
    auto* self = static_cast<WireGuardTunnelAdapter*>(context);
    // Engine level 1 maps to Error and any other level to Verbose; a null message is logged as "".
    if (self && self->log_)
        self->log_(level == 1 ? LogLevel::Error : LogLevel::Verbose, message ? message : "");
}

void WireGuardTunnelAdapter::start(TunnelConfiguration configuration, Completion completion)
{
    auto shared = std::make_shared<TunnelConfiguration>(std::move(configuration));
    queue_.post([this, shared, completion = std::move(completion)] { completion(startOnQueue(*shared)); });
}

std::optional<AdapterError> WireGuardTunnelAdapter::startOnQueue(const TunnelConfiguration& configuration)
{
    // A start while an engine is on fails with InvalidState.
    if (handle_)
        return InvalidState{};

    PathMonitor::Options watching = options_.pathWatching;
    // This runs on the monitor's thread; posting keeps the read of handle_ on the queue, and a
    // stopped tunnel is skipped.
    watching.onPathChange = [this] {
        queue_.post([this] {
            if (handle_)
                options_.bridge->bumpSockets(*handle_);
        });
    };
    // The monitor exists from here, but it reports nothing until follow runs after the engine is
    // on.
    pathMonitor_ = std::make_unique<PathMonitor>(std::move(watching));

    std::vector<std::optional<ResolvedEndpoint>> resolved;
    DnsResolutionFailed resolution;
    for (const auto& peer : configuration.peers) {
        if (!peer.endpoint) {
            resolved.emplace_back();
            continue;
        }
        // An address counts as reachable when a route exists for it under the tunnel's routing
        // mark.
        auto result = resolveEndpoint(*peer.endpoint, [](const IpAddress& address) {
            return lookupNetworkPath(address, netext::kTunnelRoutingMark).has_value();
        });
        if (auto* failure = std::get_if<ResolutionFailure>(&result)) {
            resolution.failures.push_back(*failure);
            // Every peer gets one slot, empty on failure, so indices stay aligned with
            // configuration.peers for engineConfigurationText.
            resolved.emplace_back();
        } else {
            resolved.emplace_back(std::get<ResolvedEndpoint>(result));
        }
    }
    // Any single failure fails the whole start, and all failures are reported together.
    if (!resolution.failures.empty()) {
        stopWatchingPaths();
        return resolution;
    }

    // The answer comes from another thread; wait for it, but not forever.
    struct Answer {
        std::mutex mutex;
        std::condition_variable ready;
        bool answered = false;
        std::optional<netext::ProviderError> error;
    };
    // Shared ownership keeps Answer alive for a callback that arrives after the wait timed out.
    auto answer = std::make_shared<Answer>();
    provider_.setTunnelNetworkSettings(buildNetworkSettings(configuration), [answer](std::optional<netext::ProviderError> error) {
        std::lock_guard lock(answer->mutex);
        answer->answered = true;
        answer->error = std::move(error);
        answer->ready.notify_all();
    });
    {
        std::unique_lock lock(answer->mutex);
        // The wait lasts at most options_.settingsWait; the predicate covers spurious wakeups.
        answer->ready.wait_for(lock, options_.settingsWait, [&] { return answer->answered; });
        // Without settings in place the tunnel would carry nothing: an
        // unanswered request fails the start like a refused one.
        if (!answer->answered || answer->error) {
            auto error = answer->answered ? *answer->error
                                          : netext::serviceError(netext::ServiceErrorCode::Timeout,
                                                                 "The network settings were not applied in time.");
            // The answer's lock is released before the monitor thread is joined.
            lock.unlock();
            stopWatchingPaths();
            return NetworkSettingsRejected{error};
        }
    }

    const keychain::SecretBytes text = engineConfigurationText(configuration, resolved);
    const auto tunFd = options_.findTunDescriptor();
    if (!tunFd) {
        stopWatchingPaths();
        return TunnelDescriptorNotFound{};
    }
    // This must precede turnOn, because only instances turned on afterwards take their sockets
    // from the provider.
    options_.bridge->useSocketsFrom(provider_.udpSockets());
    // The text is read as a C string, ended by the NUL that finish keeps.
    const std::int32_t handle = options_.bridge->turnOn(reinterpret_cast<const char*>(text.data()), *tunFd);
    // A negative handle is the engine's failure code, carried in EngineStartFailed.
    if (handle < 0) {
        stopWatchingPaths();
        return EngineStartFailed{handle};
    }
    handle_ = handle;
    // The paths the engine's sockets start on; the start's own changes to
    // addresses and routes are behind us and never count as a change.
    std::vector<IpAddress> destinations;
    for (const auto& endpoint : resolved) {
        if (endpoint)
            destinations.push_back(endpoint->address);
    }
    // Events on the TUN interface itself are ignored; its index is 0 when it cannot be found.
    pathMonitor_->follow(std::move(destinations), tunInterfaceIndex(*tunFd));
    return std::nullopt;
}

void WireGuardTunnelAdapter::stopWatchingPaths()
{
    pathMonitor_.reset();
}

void WireGuardTunnelAdapter::stop(Completion completion)
{
    queue_.post([this, completion = std::move(completion)] {
        // A stop without a running engine reports InvalidState.
        if (!handle_) {
            completion(InvalidState{});
            return;
        }
        options_.bridge->turnOff(*handle_);
        handle_.reset();
        // The engine is turned off before the monitor stops, and handle_ is cleared, so a path
        // change still queued does nothing.
        stopWatchingPaths();
        completion(std::nullopt);
    });
}

void WireGuardTunnelAdapter::getRuntimeConfiguration(ConfigurationCompletion completion)
{
    queue_.post([this, completion = std::move(completion)] {
        // Nothing comes back while no engine is on.
        completion(handle_ ? options_.bridge->getConfig(*handle_) : std::nullopt);
    });
}

} // namespace kelvo::adapter
