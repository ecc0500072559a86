#pragma once

#include "platform/netext/common/frame_codec.h"
#include "platform/netext/common/service_protocol.h"
#include "platform/netext/common/unique_fd.h"
#include "platform/netext/service/configuration_store.h"
#include "platform/netext/service/dns_configurator.h"
#include "platform/netext/service/rtnetlink.h"
#include "platform/netext/service/tunnel_session.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::netext {

enum class DnsMode { Automatic, Resolved, ResolvConf, None };

struct ServiceOptions {
    std::filesystem::path socketPath = "/run/kelvo-tunneld.sock";
    std::filesystem::path stateDir = "/var/lib/kelvo-tunneld";
    std::filesystem::path extensionDir = "/usr/libexec/kelvovpn";
    DnsMode dnsMode = DnsMode::Automatic;
    std::filesystem::path resolvConf = "/etc/resolv.conf";
    std::string interfaceTemplate = "kelvo%d";
    // Offer checksum and segmentation offload on the TUN device when the kernel has it.
    bool tunOffloads = true;
    // The extension's stdout and stderr are appended here; empty: discarded.
    std::filesystem::path extensionLog;
    std::chrono::milliseconds stopGrace{10000};      // for the provider's stop to complete
    std::chrono::milliseconds messageTimeout{10000}; // for a provider message's reply
    // From SIGTERM or SIGINT until a tunnel still running is killed and torn down.
    std::chrono::milliseconds shutdownGrace{3000};
    // A connection that sends nothing (and is not waiting for events) for
    // this long is closed, as is one that leaves its replies unread as long.
    std::chrono::milliseconds clientIdleTimeout{30000};
    std::size_t maxConnectionsPerUser = 16; // root has no limit
    // Starting a tunnel routes the whole machine's traffic: only root and
    // members of this group (a name or a number) may do it.
    std::string adminGroup = "kelvovpn";
};

// The tunnel service: a single-threaded event loop serving clients on a
// Unix socket, keeping saved configurations and running at most one tunnel.
// The loop never waits on anyone: every socket is non-blocking with a
// bounded queue, and a peer that stops reading is dropped (a client) or
// treated as hung (an extension).
// Every request is authorised by the caller's kernel-reported user id
// (SO_PEERCRED): a user sees and acts on their own configurations only.
class TunnelService {
public:
    explicit TunnelService(ServiceOptions options);
    ~TunnelService();

    // Binds the socket and recovers what a crashed earlier run left behind.
    bool open(std::string& error);
    // Runs until stopFlag becomes true; a running tunnel is then stopped.
    // The loop sleeps until something arrives or a deadline is due, so
    // whoever sets the flag must also call wake().
    int run(const std::atomic<bool>& stopFlag);
    // Ends the loop's current wait. Async-signal-safe once open() succeeded.
    void wake() const;
    int wakeFd() const { return wake_.get(); }

private:
    struct Client {
        UniqueFd fd;
        std::uint64_t serial = 0;
        uid_t uid = 0;
        gid_t gid = 0;
        std::vector<gid_t> groups; // supplementary groups, as the kernel reports them
        FrameReader reader;
        std::string output;
        bool subscribed = false;
        bool closing = false;
        std::size_t repliesDue = 0; // provider messages still waiting for their reply
        Clock::time_point lastActivity;
    };

    void acceptClients();
    std::optional<ProviderError> admissionRefusal(uid_t uid) const;
    void dropIdleClients();
    std::optional<Clock::time_point> nextClientDeadline() const;
    bool mayStartTunnels(const Client& client) const;
    ProviderError startRefusal(uid_t uid) const;
    void readClient(Client& client);
    void serveBufferedRequests(Client& client);
    void flushClient(Client& client);
    void sendTo(Client& client, const nlohmann::json& body);
    // The reply to a provider message, sent once the extension answered.
    void sendDueReply(std::uint64_t serial, const nlohmann::json& body);
    void handleRequest(Client& client, const std::string& body);
    void serveRequest(Client& client, const ServiceRequest& request);
    void broadcastStatus(uid_t owner, const std::string& name, VpnStatus status, const std::optional<ProviderError>& error);
    nlohmann::json statusJson(uid_t owner, const std::string& name) const;
    TunnelSession* sessionFor(uid_t owner, const std::string& name) const;
    void reapFinishedSession();

    ServiceOptions options_;
    ConfigurationStore store_;
    Rtnetlink netlink_;
    std::unique_ptr<DnsConfigurator> dns_;
    SessionEnvironment environment_;
    UniqueFd listener_;
    UniqueFd wake_; // an eventfd: signals and other threads end the loop's wait
    UniqueFd extensionLog_;
    std::optional<gid_t> adminGid_;
    std::map<int, std::unique_ptr<Client>> clients_;
    std::uint64_t nextSerial_ = 1;
    std::unique_ptr<TunnelSession> session_;
    // Why the last start of each configuration ended, for its owner.
    std::map<std::pair<uid_t, std::string>, ProviderError> lastErrors_;
};

} // namespace kelvo::netext
