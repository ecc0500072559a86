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

namespace kelvo::netext {

enum class DnsMode { Automatic, Resolved, ResolvConf, None };

struct ServiceOptions {
    std::filesystem::path socketPath = "/run/kelvo-tunneld.sock";
    std::filesystem::path stateDir = "/var/lib/kelvo-tunneld";
    std::filesystem::path extensionDir = "/usr/libexec/kelvovpn";
    DnsMode dnsMode = DnsMode::Automatic;
    std::filesystem::path resolvConf = "/etc/resolv.conf";
    std::string interfaceTemplate = "kelvo%d";
    std::chrono::milliseconds stopGrace{10000};      // for the provider's stop to complete
    std::chrono::milliseconds messageTimeout{10000}; // for a provider message's reply
};

// The tunnel service: a single-threaded event loop serving clients on a
// Unix socket, keeping saved configurations and running at most one tunnel.
// Every request is authorised by the caller's kernel-reported user id
// (SO_PEERCRED): a user sees and acts on their own configurations only.
class TunnelService {
public:
    explicit TunnelService(ServiceOptions options);
    ~TunnelService();

    // Binds the socket and recovers what a crashed earlier run left behind.
    bool open(std::string& error);
    // Runs until stopFlag becomes true; a running tunnel is then stopped.
    int run(const std::atomic<bool>& stopFlag);

private:
    struct Client {
        UniqueFd fd;
        std::uint64_t serial = 0;
        uid_t uid = 0;
        gid_t gid = 0;
        FrameReader reader;
        std::string output;
        bool subscribed = false;
        bool closing = false;
    };

    void acceptClient();
    void readClient(Client& client);
    void flushClient(Client& client);
    void sendTo(Client& client, const nlohmann::json& body);
    void sendToSerial(std::uint64_t serial, const nlohmann::json& body);
    void handleRequest(Client& client, const std::string& body);
    void broadcastStatus(uid_t owner, const std::string& name, VpnStatus status, const std::optional<ProviderError>& error);
    nlohmann::json statusJson(uid_t owner, const std::string& name) const;
    TunnelSession* sessionFor(uid_t owner, const std::string& name) const;
    void reapFinishedSession();

    ServiceOptions options_;
    ConfigurationStore store_;
    Rtnetlink netlink_;
    RtnetlinkMonitor monitor_;
    std::unique_ptr<DnsConfigurator> dns_;
    SessionEnvironment environment_;
    UniqueFd listener_;
    std::map<int, std::unique_ptr<Client>> clients_;
    std::uint64_t nextSerial_ = 1;
    std::unique_ptr<TunnelSession> session_;
    // Why the last start of each configuration ended, for its owner.
    std::map<std::pair<uid_t, std::string>, ProviderError> lastErrors_;
};

} // namespace kelvo::netext
