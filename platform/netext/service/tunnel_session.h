#pragma once

#include "platform/netext/common/frame_codec.h"
#include "platform/netext/common/provider_error.h"
#include "platform/netext/common/tunnel_configuration.h"
#include "platform/netext/common/unique_fd.h"
#include "platform/netext/common/vpn_status.h"
#include "platform/netext/service/dns_configurator.h"
#include "platform/netext/service/extension_process.h"
#include "platform/netext/service/rtnetlink.h"
#include "platform/netext/service/tun_device.h"
#include "platform/netext/service/tunnel_network.h"
#include "platform/netext/service/udp_socket_provider.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kelvo::netext {

using Clock = std::chrono::steady_clock;

// What every session shares: the service's netlink socket, DNS backend,
// extension folder and timing.
struct SessionEnvironment {
    Rtnetlink* netlink = nullptr;
    DnsConfigurator* dns = nullptr;
    std::filesystem::path extensionDir;
    std::string interfaceTemplate = "kelvo%d";
    bool tunOffloads = true;
    int extensionOutputFd = -1; // where the extension's stdout and stderr go, if anywhere
    std::function<void()> wakeLoop; // from any thread: the service's loop looks again
    std::chrono::milliseconds startTimeout{60000};
    std::chrono::milliseconds stopGrace{10000};
    std::chrono::milliseconds exitGrace{3000};
    std::chrono::milliseconds messageTimeout{10000};
    // An extension that reads nothing of its queued messages for this long is hung.
    std::chrono::milliseconds channelStall{10000};
    std::chrono::milliseconds reassertSettle{1000};
};

// One started configuration: the TUN interface, the extension process and
// its channel, the applied network settings and the connection status.
class TunnelSession {
public:
    using StatusListener = std::function<void(const TunnelSession&)>;
    using MessageReply = std::function<void(std::optional<Bytes> data, std::optional<ProviderError> error)>;

    TunnelSession(SessionEnvironment& environment, uid_t owner, gid_t group, TunnelConfiguration configuration,
                  StatusListener listener);
    ~TunnelSession();
    TunnelSession(const TunnelSession&) = delete;
    TunnelSession& operator=(const TunnelSession&) = delete;

    // Synchronous failures come back here; later ones through the status.
    std::optional<ProviderError> start(const std::string& sessionBusAddress);
    void stop();
    std::optional<ProviderError> sendMessage(Bytes data, MessageReply reply);

    uid_t owner() const { return owner_; }
    const std::string& name() const { return configuration_.name; }
    VpnStatus status() const { return status_; }
    const std::optional<ProviderError>& lastError() const { return lastError_; }
    const std::string& interfaceName() const { return tun_.name; }
    // True once the session has torn everything down.
    bool finished() const { return phase_ == Phase::Finished; }

    // Event loop integration. Nothing here blocks: the channel is written
    // from a queue as the extension reads it.
    int channelFd() const { return channel_.get(); }
    short channelEvents() const;
    int pidFd() const { return process_.pidfd.get(); }
    void onChannelReadable();
    void onChannelWritable();
    void onProcessExited();
    // The extension asks for new sockets when the path to its server has
    // changed: a running tunnel reasserts until that settles. The service's
    // loop calls this whenever it wakes.
    void noticeSocketRequests();
    std::optional<Clock::time_point> nextDeadline() const;
    void onTimer();

private:
    // Reaping: everything is torn down and the killed extension has yet to
    // be reaped, which its pidfd announces.
    enum class Phase { Idle, Starting, Running, Stopping, Exiting, Reaping, Finished };

    void handleFrame(const std::string& body);
    void handleSettings(const nlohmann::json& message);
    void send(const nlohmann::json& message);
    void flushChannel();
    void onChannelLost();
    void onExtensionHung();
    void setStatus(VpnStatus status);
    void beginExit();
    void finish();
    void failPendingMessages();

    SessionEnvironment& environment_;
    uid_t owner_;
    gid_t group_;
    TunnelConfiguration configuration_;
    StatusListener listener_;

    Phase phase_ = Phase::Idle;
    VpnStatus status_ = VpnStatus::Disconnected;
    std::optional<ProviderError> lastError_;
    bool stopRequested_ = false;
    bool settingsApplied_ = false; // the extension's latest settings are in place

    TunDevice tun_;
    ExtensionProcess process_;
    UniqueFd channel_;
    FrameReader reader_;
    std::string channelOutput_;
    // Since when queued output has waited without the extension reading any.
    std::optional<Clock::time_point> channelStalledSince_;
    std::unique_ptr<TunnelNetwork> network_;
    std::atomic<unsigned> socketsServed_{0}; // counted on the provider's thread
    unsigned socketsSeen_ = 0;               // of those, the ones already looked at
    std::unique_ptr<UdpSocketProvider> sockets_; // the extension's marked UDP sockets

    std::optional<Clock::time_point> phaseDeadline_;
    std::optional<Clock::time_point> reassertUntil_;

    struct PendingMessage {
        MessageReply reply;
        Clock::time_point deadline;
    };
    std::map<std::int64_t, PendingMessage> pending_;
    std::int64_t nextMessageId_ = 1;
};

} // namespace kelvo::netext
