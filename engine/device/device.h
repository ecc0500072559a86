#pragma once

#include "engine/device/crypto_workers.h"
#include "engine/device/device_api.h"
#include "engine/device/index_table.h"
#include "engine/device/ip_packet.h"
#include "engine/device/logger.h"
#include "engine/device/peer.h"
#include "engine/routing/allowed_ips.h"
#include "engine/device/slot_pool.h"
#include "engine/device/source_limiter.h"
#include "engine/device/timer_alarm.h"
#include "engine/io/binding.h"
#include "engine/io/tun_device.h"
#include "engine/protocol/clock.h"
#include "engine/protocol/cookie.h"
#include "engine/protocol/local_identity.h"
#include "engine/protocol/messages.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace kelvo::device {

struct DeviceOptions {
    // Crypto threads for batches of more than `inlineBatch` packets; with
    // none, every batch is sealed or opened by the thread that has it. On
    // the tunnel path handing a batch over costs more than its crypto
    // (wake-ups and cache misses), so the engine runs without by default.
    size_t workers = 0;
    size_t inlineBatch = 8;
    bool timerThread = true;  // tests drive runTimers() themselves
    size_t slotCount = 8192;  // packet buffers shared by both directions
};

// Why packets were dropped; read by tests and useful when debugging.
struct DropCounters {
    std::atomic<uint64_t> malformed{0};   // unparsable datagram or packet
    std::atomic<uint64_t> unknownIndex{0};// no session under that index
    std::atomic<uint64_t> authentication{0};
    std::atomic<uint64_t> replay{0};
    std::atomic<uint64_t> sourceAddress{0}; // inner source not allowed for the peer
    std::atomic<uint64_t> noRoute{0};     // outgoing packet matched no peer
    std::atomic<uint64_t> staging{0};     // no room left to wait for a handshake
    std::atomic<uint64_t> handshake{0};   // handshake message refused
    std::atomic<uint64_t> cookieReplies{0}; // cookie replies we sent
    std::atomic<uint64_t> rateLimited{0};   // handshake messages over their source's rate
    std::atomic<uint64_t> initiationsProcessed{0}; // initiations the handshake thread worked on
};

// A WireGuard interface: its peers, its sessions, the threads that move
// packets between the TUN device and the UDP binding, and its timers.
class Device final : public DeviceApi {
public:
    Device(std::unique_ptr<io::TunDevice> tun, std::unique_ptr<io::Binding> binding, Logger logger,
           wg::Clock& clock = wg::SystemClock::instance(), wg::RandomSource& random = wg::SystemRandom::instance(),
           DeviceOptions options = {});
    ~Device() override;

    SetResult set(std::string_view request) override;
    std::optional<std::string> get() override;
    int up() override;
    void close() override;
    int rebind(std::string& reason) override;
    void sendKeepalivesToPeersWithCurrentKeypair() override;
    void disableSomeRoaming() override;

    // Fires every timer that is due at the clock's current time.
    // Copies the peer list so peers can be visited without holding the table lock.
    std::vector<std::shared_ptr<Peer>> snapshotPeers();
    void runTimers();
    // The earliest deadline of any peer's timers.
    std::optional<wg::Nanos> nextTimerDeadline();
    const DropCounters& drops() const noexcept { return drops_; }
    std::shared_ptr<Peer> findPeer(const wg::Bytes32& publicKey) const;
    int boundPort() const noexcept { return boundPort_.load(); }
    size_t freeSlots() const { return pool_.available(); }
    size_t stagedSlots() const noexcept { return stagedSlots_.load(); }
    // Treats these datagrams as received from the network (fuzzing, tests);
    // with `inlineWork` handshakes and decryption happen before it returns.
    void receiveForTesting(std::span<const io::Datagram> datagrams, bool inlineWork = false);
    // Puts the device under load for the hold time, as a deep queue would.
    void holdUnderLoadForTesting();

private:
    struct HandshakeItem {
        std::array<uint8_t, 148> bytes;
        size_t size;
        io::Endpoint from;
    };

    // Threads.
    void startThreads();
    void stopReceivers();
    void startReceivers();
    void tunLoop();
    void receiveLoop(size_t path);
    void handshakeLoop();
    void timerLoop();

    // Outbound.
    void routeOutbound(std::span<io::PacketSlot> packets);
    void sendToPeer(const std::shared_ptr<Peer>& peer, std::vector<Peer::Staged>& packets);
    void flushStagedLocked(const std::shared_ptr<Peer>& peer, std::unique_lock<std::mutex>& lock);
    void stageLocked(Peer& peer, Peer::Staged packet);
    void dropStagedLocked(Peer& peer);
    void sendKeepalive(const std::shared_ptr<Peer>& peer);
    void dispatch(std::shared_ptr<CryptBatch> batch, bool inlineWork);
    // Delivers whatever became deliverable after a batch of `kind` was done.
    void deliver(CryptBatch::Kind kind, Peer& peer);
    void deliverOutbound(Peer& peer);
    void transmit(Peer& peer, CryptBatch& batch);

    // Inbound.
    void classifyInbound(std::span<io::Datagram> datagrams, bool inlineHandshakes);
    void deliverInbound(Peer& peer);
    void acceptInbound(Peer& peer, CryptBatch& batch, std::vector<io::PacketSlot>& toTun);

    // Handshakes.
    void admitHandshake(std::span<const uint8_t> bytes, wg::MessageType type, const io::Endpoint& from, bool now);
    bool underLoad(wg::Nanos now);
    void sendCookieReply(std::span<const uint8_t> bytes, const io::Endpoint& to);
    void handleHandshakeMessage(HandshakeItem& item);
    void handleInitiation(HandshakeItem& item);
    void handleResponse(HandshakeItem& item);
    void handleCookieReply(HandshakeItem& item);
    enum class Initiation { kSent, kTooSoon, kCannotStart };
    Initiation sendInitiationLocked(const std::shared_ptr<Peer>& peer, bool retry);
    void installSessionLocked(Peer& peer, std::shared_ptr<Session> session);
    void clearSessionsLocked(Peer& peer);
    void sendHandshakeBytes(Peer& peer, std::span<const uint8_t> bytes, const io::Endpoint& to);
    void updateEndpointLocked(Peer& peer, const io::Endpoint& from);

    // Timers.
    void runPeerTimers(const std::shared_ptr<Peer>& peer, wg::Nanos now);

    // Configuration.
    void removePeerLocked(const std::shared_ptr<Peer>& peer);
    void applyPrivateKeyLocked(const wg::Key32& privateKey);
    void releaseSlots(CryptBatch& batch);

    std::unique_ptr<io::TunDevice> tun_;
    std::unique_ptr<io::Binding> binding_;
    Logger logger_;
    wg::Clock& clock_;
    wg::RandomSource& random_;
    DeviceOptions options_;
    size_t mtu_;

    // The static key pair, replaced whole by set; readers take a snapshot so
    // that no other lock ever waits on it.
    std::shared_ptr<const wg::LocalIdentity> identity() const;
    mutable std::mutex identityMutex_;
    std::shared_ptr<const wg::LocalIdentity> identity_ = std::make_shared<wg::LocalIdentity>();
    wg::CookieChecker cookieChecker_;

    mutable std::shared_mutex peersMutex_; // guards peers_ and routes_
    std::map<wg::Bytes32, std::shared_ptr<Peer>> peers_;
    wg::AllowedIps<Peer*> routes_;
    std::shared_ptr<Peer> routeFor(const IpAddresses& addresses, bool bySource) const;

    IndexTable indices_;
    SlotPool pool_;
    const size_t stagedLimit_;
    std::atomic<size_t> stagedSlots_{0}; // across all peers
    std::unique_ptr<CryptoWorkers> workers_;
    std::atomic<bool> threadsStarted_{false}; // from the first up() on
    BatchRecycler batches_;
    DropCounters drops_;

    std::mutex handshakeMutex_;
    std::condition_variable handshakeReady_;
    std::deque<HandshakeItem> handshakeQueue_;
    std::optional<wg::Nanos> underLoadUntil_; // guarded by handshakeMutex_
    SourceLimiter handshakeLimiter_;
    SourceLimiter cookieLimiter_;

    std::mutex lifecycleMutex_; // up, close, rebind and set run one at a time
    bool up_ = false;
    bool closed_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> receiversStopping_{false};
    std::atomic<int> boundPort_{0};
    uint16_t listenPort_ = 0;
    uint32_t fwmark_ = 0;
    std::atomic<bool> roamingRestricted_{false};

    std::thread tunThread_;
    std::vector<std::thread> receiveThreads_;
    std::thread handshakeThread_;
    std::thread timerThread_;
    TimerAlarm timerAlarm_;
};

} // namespace kelvo::device
