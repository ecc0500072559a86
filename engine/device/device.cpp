#include "engine/device/device.h"

#include "engine/device/ip_packet.h"

#include "engine/protocol/constants.h"
#include "engine/protocol/messages.h"
#include "engine/protocol/transport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvo::device {
namespace {

// Packets read or received in one go.
constexpr size_t kBatchSize = 128;
// How long a reader waits for a buffer to come back before dropping.
constexpr int kSlotWaitMs = 100;
// A failed TUN read is retried after this, doubling while failures go on.
constexpr std::chrono::milliseconds kTunRetryFirst{10};
constexpr std::chrono::milliseconds kTunRetryLongest{1000};
// The wait is slept in slices of this, so that closing the device is not held up.
constexpr std::chrono::milliseconds kTunRetrySlice{50};

size_t slotSizeFor(size_t mtu)
{
    // Received datagrams may be up to a standard Ethernet payload even when
    // our own MTU is smaller; round up to keep slots cache-aligned.
    const size_t needed = std::max(wg::transport_buffer_size(mtu), size_t(1500 + 64));
    return (needed + 63) & ~size_t(63);
}

// Shares of the pool: what only the receive path may take, and the most
// that packets waiting for a handshake may hold across all peers.
constexpr size_t kReceiveReserveShare = 4;
constexpr size_t kStagedShare = 4;
// Under load, each source address gets this many handshake messages
// processed (and as many cookie replies) per second, after a burst.
constexpr double kHandshakesPerSource = 20;
constexpr double kHandshakeBurst = 5;
constexpr size_t kMaxLimitedSources = 8192;

} // namespace

Device::Device(std::unique_ptr<io::TunDevice> tun, std::unique_ptr<io::Binding> binding, Logger logger,
               wg::Clock& clock, wg::RandomSource& random, DeviceOptions options)
    : tun_(std::move(tun)),
      binding_(std::move(binding)),
      logger_(std::move(logger)),
      clock_(clock),
      random_(random),
      options_(options),
      mtu_(size_t(tun_->mtu())),
      cookieChecker_(clock, random),
      indices_(random),
      pool_(slotSizeFor(mtu_), options.slotCount, options.slotCount / kReceiveReserveShare),
      stagedLimit_(std::max<size_t>(1, options.slotCount / kStagedShare)),
      handshakeLimiter_(kHandshakesPerSource, kHandshakeBurst, kMaxLimitedSources),
      cookieLimiter_(kHandshakesPerSource, kHandshakeBurst, kMaxLimitedSources)
{
}

Device::~Device() { close(); }

int Device::up()
{
    std::lock_guard lock(lifecycleMutex_);
    if (closed_)
        return -ENODEV;
    if (up_)
        return 0;
    const int port = binding_->open(listenPort_);
    if (port < 0) {
        logger_.logError("Unable to open UDP sockets: " + std::string(std::strerror(-port)));
        return port;
    }
    if (fwmark_ != 0) {
        if (const int rc = binding_->setFwmark(fwmark_); rc < 0) {
            binding_->close();
            logger_.logError("Unable to set fwmark: " + std::string(std::strerror(-rc)));
            return rc;
        }
    }
    boundPort_ = port;
    up_ = true;
    startThreads();
    // Peers with a persistent keepalive hear from us at once.
    const auto peers = snapshotPeers();
    for (auto& peer : peers) {
        std::unique_lock peerLock(peer->mutex);
        const bool persistent = peer->timers.persistentKeepalive() > 0;
        peerLock.unlock();
        if (persistent)
            sendKeepalive(peer);
    }
    logger_.logVerbose("UDP bind has been updated");
    return 0;
}

void Device::startThreads()
{
    stopping_ = false;
    if (options_.workers > 0) {
        workers_ = std::make_unique<CryptoWorkers>(
            options_.workers, [this](CryptBatch::Kind kind, const std::shared_ptr<Peer>& peer) { deliver(kind, *peer); });
    }
    threadsStarted_ = true;
    tunThread_ = std::thread([this] { tunLoop(); });
    handshakeThread_ = std::thread([this] { handshakeLoop(); });
    if (options_.timerThread)
        timerThread_ = std::thread([this] { timerLoop(); });
    startReceivers();
}

void Device::startReceivers()
{
    for (size_t path = 0; path < binding_->receivePaths(); ++path)
        receiveThreads_.emplace_back([this, path] { receiveLoop(path); });
}

void Device::stopReceivers()
{
    // A receiver waiting for buffers never reaches the binding's wake-up,
    // so it also watches this flag.
    receiversStopping_ = true;
    binding_->close();
    for (auto& t : receiveThreads_)
        t.join();
    receiveThreads_.clear();
    receiversStopping_ = false;
}

void Device::close()
{
    std::lock_guard lock(lifecycleMutex_);
    if (closed_)
        return;
    closed_ = true;
    // Set under each waiter's mutex, so no thread can check the flag, miss
    // the notification and then sleep for good.
    {
        std::lock_guard waiters(handshakeMutex_);
        stopping_ = true;
    }
    timerAlarm_.stop();
    if (tun_)
        tun_->close();
    stopReceivers();
    handshakeReady_.notify_all();
    for (std::thread* t : {&tunThread_, &handshakeThread_, &timerThread_}) {
        if (t->joinable())
            t->join();
    }
    if (workers_)
        workers_->stop();
    up_ = false;
    // Every queued batch and staged packet gives its buffers back.
    std::vector<std::shared_ptr<Peer>> peers;
    {
        std::unique_lock peersLock(peersMutex_);
        for (auto& [key, peer] : peers_)
            peers.push_back(peer);
    }
    for (auto& peer : peers) {
        for (auto& b : peer->outbound.drain())
            releaseSlots(*b);
        for (auto& b : peer->inbound.drain())
            releaseSlots(*b);
        std::lock_guard peerLock(peer->mutex);
        dropStagedLocked(*peer);
        clearSessionsLocked(*peer);
        peer->handshake.clear();
        peer->timers.stopAll();
    }
    indices_.clear();
    // Dropping the descriptor releases the interface.
    tun_.reset();
    logger_.logVerbose("Device closed");
}

int Device::rebind(std::string& reason)
{
    std::lock_guard lock(lifecycleMutex_);
    if (closed_) {
        reason = "device is closed";
        return -ENODEV;
    }
    if (!up_) {
        reason = "device is down";
        return -ENETDOWN;
    }
    stopReceivers();
    const int port = binding_->open(uint16_t(boundPort_.load()));
    if (port < 0) {
        reason = std::strerror(-port);
        return port;
    }
    if (fwmark_ != 0)
        binding_->setFwmark(fwmark_);
    boundPort_ = port;
    startReceivers();
    logger_.logVerbose("UDP bind has been updated");
    return 0;
}

void Device::sendKeepalivesToPeersWithCurrentKeypair()
{
    const auto peers = snapshotPeers();
    const wg::Nanos now = clock_.monotonic();
    for (auto& peer : peers) {
        std::unique_lock lock(peer->mutex);
        const bool current = peer->current && peer->current->usableAt(now);
        lock.unlock();
        if (current)
            sendKeepalive(peer);
    }
}

void Device::disableSomeRoaming() { roamingRestricted_ = true; }

std::shared_ptr<Peer> Device::findPeer(const wg::Bytes32& publicKey) const
{
    std::shared_lock lock(peersMutex_);
    auto it = peers_.find(publicKey);
    return it == peers_.end() ? nullptr : it->second;
}

std::shared_ptr<Peer> Device::routeFor(const IpAddresses& addresses, bool bySource) const
{
    const uint8_t* address = bySource ? addresses.source.data() : addresses.destination.data();
    std::shared_lock lock(peersMutex_);
    const auto found = addresses.family == 4 ? routes_.lookup_v4(address) : routes_.lookup_v6(address);
    // Peers leave the table before they are dropped, so one found under the
    // lock is alive.
    return found && *found ? (*found)->shared_from_this() : nullptr;
}

void Device::releaseSlots(CryptBatch& batch)
{
    // One lock for the whole batch rather than one per packet.
    std::byte* slots[kBatchSize];
    size_t n = 0;
    for (auto& p : batch.packets) {
        slots[n++] = p.slot;
        if (n == kBatchSize) {
            pool_.giveMany(slots, n);
            n = 0;
        }
    }
    pool_.giveMany(slots, n);
    batch.packets.clear();
}

// ---- TUN to network ----

void Device::tunLoop()
{
    std::vector<std::byte*> slots(kBatchSize);
    std::vector<io::PacketSlot> packets(kBatchSize);
    size_t held = 0;
    uint64_t failures = 0; // reads failed in a row
    while (!stopping_) {
        held += pool_.takeMany(slots.data() + held, kBatchSize - held, kSlotWaitMs);
        if (held == 0)
            continue;
        for (size_t i = 0; i < held; ++i)
            packets[i] = {slots[i] + wg::kTransportHeaderSize, 0, mtu_};
        const int n = tun_->read(std::span(packets).first(held));
        if (n < 0) {
            if (n == -ECANCELED || stopping_)
                break;
            // A device that keeps failing is retried ever more slowly, and
            // logged at the 1st, 2nd, 4th, 8th... failure in a row.
            ++failures;
            if ((failures & (failures - 1)) == 0)
                logger_.logError("Failed to read packet from TUN device: " + std::string(std::strerror(-n)) + " (" +
                                 std::to_string(failures) + " in a row)");
            const auto wait = std::min(kTunRetryFirst * (int64_t(1) << std::min<uint64_t>(failures - 1, 7)),
                                       kTunRetryLongest);
            for (auto waited = std::chrono::milliseconds(0); waited < wait && !stopping_; waited += kTunRetrySlice)
                std::this_thread::sleep_for(std::min(wait - waited, kTunRetrySlice));
            continue;
        }
        failures = 0;
        // The filled slots move on; the unused ones stay for the next read.
        routeOutbound(std::span(packets).first(size_t(n)));
        for (size_t i = 0; i < size_t(n); ++i)
            slots[i] = nullptr;
        size_t kept = 0;
        for (size_t i = size_t(n); i < held; ++i)
            slots[kept++] = slots[i];
        held = kept;
    }
    pool_.giveMany(slots.data(), held);
}

void Device::routeOutbound(std::span<io::PacketSlot> packets)
{
    // Consecutive packets for one peer travel together.
    std::shared_ptr<Peer> runPeer;
    std::vector<Peer::Staged> run;
    run.reserve(packets.size());
    auto flush = [&] {
        if (runPeer && !run.empty())
            sendToPeer(runPeer, run);
        run.clear();
    };
    for (auto& p : packets) {
        std::byte* slot = p.data - wg::kTransportHeaderSize;
        auto addresses = readIpAddresses({reinterpret_cast<const uint8_t*>(p.data), p.size});
        std::shared_ptr<Peer> peer = addresses ? routeFor(*addresses, false) : nullptr;
        if (!peer) {
            ++(addresses ? drops_.noRoute : drops_.malformed);
            pool_.give(slot);
            continue;
        }
        if (peer != runPeer) {
            flush();
            runPeer = peer;
        }
        run.push_back({slot, uint32_t(p.size)});
    }
    flush();
}

// Queues packets for a peer: sealed at once when a session can carry them,
// else staged while a handshake is started.
void Device::sendToPeer(const std::shared_ptr<Peer>& peer, std::vector<Peer::Staged>& packets)
{
    std::unique_lock lock(peer->mutex);
    for (auto& p : packets)
        stageLocked(*peer, p);
    packets.clear();
    flushStagedLocked(peer, lock);
}

// Past the peer's own limit or the device's share for staging, the peer's
// oldest packet makes room. A peer with nothing staged may always stage
// one, so that its handshake starts and its first packet follows.
void Device::stageLocked(Peer& peer, Peer::Staged packet)
{
    const bool full = peer.staged.size() >= Peer::kMaxStaged || stagedSlots_.load() >= stagedLimit_;
    if (full && !peer.staged.empty()) {
        pool_.give(peer.staged.front().slot);
        peer.staged.pop_front();
        ++drops_.staging;
    } else {
        ++stagedSlots_;
    }
    peer.staged.push_back(packet);
}

void Device::dropStagedLocked(Peer& peer)
{
    for (auto& s : peer.staged)
        pool_.give(s.slot);
    stagedSlots_ -= peer.staged.size();
    peer.staged.clear();
}

void Device::flushStagedLocked(const std::shared_ptr<Peer>& peer, std::unique_lock<std::mutex>& lock)
{
    if (peer->staged.empty() || !threadsStarted_ || stopping_)
        return;
    const wg::Nanos now = clock_.monotonic();
    std::shared_ptr<Session> session = peer->current;
    if (!session || !session->usableAt(now) || !peer->endpoint) {
        // Nothing would ever send these, nor give them up: no retry timer
        // runs for a handshake that never started.
        if (!peer->timers.handshakeInFlight() && sendInitiationLocked(peer, false) == Initiation::kCannotStart)
            dropStagedLocked(*peer);
        return;
    }
    auto batch = batches_.take();
    batch->kind = CryptBatch::Kind::kEncrypt;
    batch->peer = peer;
    batch->session = session;
    batch->slotSize = pool_.slotSize();
    batch->mtu = mtu_;
    batch->packets.reserve(peer->staged.size());
    uint64_t counter = session->reserveCounters(peer->staged.size());
    for (auto& s : peer->staged) {
        PacketRef ref;
        ref.slot = s.slot;
        ref.size = s.size;
        ref.counter = counter++;
        batch->packets.push_back(ref);
    }
    stagedSlots_ -= peer->staged.size();
    peer->staged.clear();
    // Past its send limits the session gets a successor; the initiator renews.
    const bool old = session->initiator() && now - session->created() >= wg::kRekeyAfterTime;
    if (old || counter >= wg::kRekeyAfterMessages) {
        if (!peer->timers.handshakeInFlight())
            sendInitiationLocked(peer, false);
    }
    bool data = false;
    for (auto& p : batch->packets)
        data = data || p.size > 0;
    if (data)
        peer->timers.dataSent(now);
    peer->timers.authenticatedSent(now);
    peer->outbound.push(batch);
    lock.unlock();
    dispatch(std::move(batch), false);
    lock.lock();
}

// A batch already queued on its peer goes to the workers when there are
// any and it is not small (acknowledgments, keepalives, pings); otherwise
// the thread that has it does the work. Either way the peer's batches are
// delivered in the order they were queued.
void Device::dispatch(std::shared_ptr<CryptBatch> batch, bool inlineWork)
{
    if (workers_ && !inlineWork && batch->packets.size() > options_.inlineBatch) {
        workers_->submit(std::move(batch));
        return;
    }
    CryptoWorkers::process(*batch);
    const auto [kind, peer] = CryptoWorkers::release(std::move(batch));
    deliver(kind, *peer);
}

void Device::deliver(CryptBatch::Kind kind, Peer& peer)
{
    if (kind == CryptBatch::Kind::kEncrypt)
        deliverOutbound(peer);
    else
        deliverInbound(peer);
}

void Device::sendKeepalive(const std::shared_ptr<Peer>& peer)
{
    if (!threadsStarted_ || stopping_)
        return;
    std::byte* slot = pool_.take(kSlotWaitMs);
    if (slot == nullptr)
        return;
    std::unique_lock lock(peer->mutex);
    if (!peer->staged.empty()) {
        // Waiting data makes the keepalive unnecessary.
        pool_.give(slot);
    } else {
        stageLocked(*peer, {slot, 0});
    }
    flushStagedLocked(peer, lock);
}

void Device::deliverOutbound(Peer& peer)
{
    for (;;) {
        std::unique_lock delivery(peer.outbound.delivery, std::try_to_lock);
        if (!delivery.owns_lock())
            return; // whoever holds it delivers our batch too
        while (auto batch = peer.outbound.popFinished()) {
            transmit(peer, *batch);
            releaseSlots(*batch);
            batches_.give(std::move(batch));
        }
        delivery.unlock();
        if (!peer.outbound.headFinished())
            return;
    }
}

void Device::transmit(Peer& peer, CryptBatch& batch)
{
    std::optional<io::Endpoint> endpoint;
    {
        std::lock_guard lock(peer.mutex);
        endpoint = peer.endpoint;
    }
    if (!endpoint)
        return;
    io::Datagram datagrams[kBatchSize];
    size_t n = 0;
    uint64_t bytes = 0;
    auto sendRun = [&] {
        if (n == 0)
            return;
        binding_->send(*endpoint, std::span(datagrams, n));
        n = 0;
    };
    for (auto& p : batch.packets) {
        if (!p.ok)
            continue;
        datagrams[n++] = {p.slot, p.size, p.size, {}};
        bytes += p.size;
        if (n == kBatchSize)
            sendRun();
    }
    sendRun();
    peer.txBytes.fetch_add(bytes, std::memory_order_relaxed);
}

// ---- network to TUN ----

void Device::receiveLoop(size_t path)
{
    std::vector<std::byte*> slots(kBatchSize);
    std::vector<io::Datagram> datagrams(kBatchSize);
    size_t held = 0;
    while (!stopping_ && !receiversStopping_) {
        held += pool_.takeMany(slots.data() + held, kBatchSize - held, kSlotWaitMs, SlotPool::Use::kReserve);
        if (held == 0)
            continue;
        for (size_t i = 0; i < held; ++i)
            datagrams[i] = {slots[i], 0, pool_.slotSize(), {}};
        const int n = binding_->receive(path, std::span(datagrams).first(held));
        if (n < 0) {
            if (n == -ECANCELED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The binding may reorder slots: the first n are filled and move on,
        // the rest stay for the next receive.
        classifyInbound(std::span(datagrams).first(size_t(n)), false);
        size_t kept = 0;
        for (size_t i = size_t(n); i < held; ++i)
            slots[kept++] = datagrams[i].data;
        held = kept;
    }
    pool_.giveMany(slots.data(), held);
}

void Device::receiveForTesting(std::span<const io::Datagram> datagrams, bool inlineWork)
{
    // The receive path hands its buffers on; these become pool slots first.
    std::vector<io::Datagram> copies;
    for (const auto& d : datagrams) {
        std::byte* slot = pool_.take(kSlotWaitMs, SlotPool::Use::kReserve);
        if (slot == nullptr || d.size > pool_.slotSize()) {
            if (slot != nullptr)
                pool_.give(slot);
            continue;
        }
        if (d.size > 0)
            std::memcpy(slot, d.data, d.size);
        copies.push_back({slot, d.size, pool_.slotSize(), d.endpoint});
    }
    classifyInbound(copies, inlineWork);
}

void Device::classifyInbound(std::span<io::Datagram> datagrams, bool inlineHandshakes)
{
    std::shared_ptr<CryptBatch> batch;
    uint32_t batchIndex = 0;
    auto submit = [&] {
        if (!batch)
            return;
        batch->peer->inbound.push(batch);
        dispatch(std::move(batch), inlineHandshakes);
        batch.reset();
    };
    for (auto& d : datagrams) {
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(d.data), d.size);
        const auto type = wg::classify_message(bytes);
        if (!type) {
            ++drops_.malformed;
            pool_.give(d.data);
            continue;
        }
        if (*type != wg::MessageType::kTransport) {
            admitHandshake({bytes.data(), d.size}, *type, d.endpoint, inlineHandshakes);
            pool_.give(d.data);
            continue;
        }
        const auto header = wg::TransportHeader::parse(bytes);
        if (!header) {
            ++drops_.malformed;
            pool_.give(d.data);
            continue;
        }
        if (!batch || header->receiver_index != batchIndex || batch->packets.size() >= kBatchSize) {
            submit();
            auto entry = indices_.find(header->receiver_index);
            auto peer = entry.peer.lock();
            if (!peer || !entry.session || !entry.session->mayAcceptCounter(header->counter)) {
                ++(peer && entry.session ? drops_.replay : drops_.unknownIndex);
                pool_.give(d.data);
                continue;
            }
            batch = batches_.take();
            batch->kind = CryptBatch::Kind::kDecrypt;
            batch->peer = std::move(peer);
            batch->session = std::move(entry.session);
            batch->slotSize = pool_.slotSize();
            batch->mtu = mtu_;
            batch->packets.reserve(kBatchSize);
            batchIndex = header->receiver_index;
        }
        PacketRef ref;
        ref.slot = d.data;
        ref.size = uint32_t(d.size);
        ref.counter = header->counter;
        ref.from = d.endpoint;
        batch->packets.push_back(ref);
    }
    submit();
}

void Device::deliverInbound(Peer& peer)
{
    // Reused by each thread that delivers: no allocation per delivery.
    thread_local std::vector<io::PacketSlot> toTun;
    for (;;) {
        std::unique_lock delivery(peer.inbound.delivery, std::try_to_lock);
        if (!delivery.owns_lock())
            return;
        while (auto batch = peer.inbound.popFinished()) {
            toTun.clear();
            acceptInbound(peer, *batch, toTun);
            if (!toTun.empty() && tun_)
                tun_->write(toTun);
            toTun.clear();
            releaseSlots(*batch);
            batches_.give(std::move(batch));
        }
        delivery.unlock();
        if (!peer.inbound.headFinished())
            return;
    }
}

void Device::acceptInbound(Peer& peer, CryptBatch& batch, std::vector<io::PacketSlot>& toTun)
{
    Session& session = *batch.session;
    const wg::Nanos now = clock_.monotonic();
    if (session.expiredAt(now) && now - session.created() >= wg::kRejectAfterTime) {
        drops_.authentication += batch.packets.size();
        return;
    }
    const io::Endpoint* latest = nullptr;
    bool anyAuthenticated = false;
    bool anyData = false;
    uint64_t bytes = 0;
    for (auto& p : batch.packets) {
        if (!p.ok) {
            ++drops_.authentication;
            continue;
        }
        if (!session.acceptCounter(p.counter)) {
            ++drops_.replay;
            continue;
        }
        anyAuthenticated = true;
        latest = &p.from;
        bytes += p.size + wg::kTransportHeaderSize + wg::kTransportTagSize;
        if (p.size == 0)
            continue; // keepalive
        std::byte* plain = p.slot + wg::kTransportHeaderSize;
        auto addresses = readIpAddresses({reinterpret_cast<const uint8_t*>(plain), p.size});
        if (!addresses) {
            ++drops_.malformed;
            continue;
        }
        if (routeFor(*addresses, true).get() != &peer) {
            ++drops_.sourceAddress;
            continue;
        }
        anyData = true;
        toTun.push_back({plain, addresses->length, addresses->length});
    }
    if (!anyAuthenticated)
        return;
    peer.rxBytes.fetch_add(bytes, std::memory_order_relaxed);

    std::shared_ptr<Peer> self;
    std::unique_lock lock(peer.mutex);
    updateEndpointLocked(peer, *latest);
    bool confirmed = false;
    if (peer.next && peer.next.get() == &session) {
        // The initiator used the new pair: it becomes ours to send with.
        session.received = true;
        if (peer.previous)
            indices_.release(peer.previous->localIndex());
        peer.previous = std::move(peer.current);
        peer.current = std::move(peer.next);
        peer.timers.handshakeComplete();
        confirmed = true;
    }
    session.received = true;
    peer.timers.authenticatedReceived(now);
    if (anyData)
        peer.timers.dataReceived(now);
    if (peer.current.get() == &session && session.initiator() && now - session.created() >= wg::kRekeyOnReceiveAge &&
        !peer.timers.handshakeInFlight()) {
        self = batch.peer;
        sendInitiationLocked(self, false);
    }
    if (confirmed && !peer.staged.empty()) {
        self = batch.peer;
        flushStagedLocked(self, lock);
    }
}

void Device::updateEndpointLocked(Peer& peer, const io::Endpoint& from)
{
    if (roamingRestricted_ && peer.endpoint)
        return;
    peer.endpoint = from;
}

// ---- timers ----

// Sleeps until a peer's deadline passes; a deadline armed earlier than
// the one slept for wakes it. An idle tunnel thus wakes only for what the
// protocol needs, such as a persistent keepalive.
void Device::timerLoop()
{
    for (;;) {
        timerAlarm_.beginScan();
        if (!timerAlarm_.sleepUntilDue(nextTimerDeadline(), clock_))
            break;
        runTimers();
    }
}

std::optional<wg::Nanos> Device::nextTimerDeadline()
{
    std::optional<wg::Nanos> next;
    for (auto& peer : snapshotPeers()) {
        std::lock_guard lock(peer->mutex);
        const auto deadline = peer->timers.nextDeadline();
        if (deadline && (!next || *deadline < *next))
            next = deadline;
    }
    return next;
}

std::vector<std::shared_ptr<Peer>> Device::snapshotPeers()
{
    std::shared_lock lock(peersMutex_);
    std::vector<std::shared_ptr<Peer>> peers;
    peers.reserve(peers_.size());
    for (auto& [key, peer] : peers_)
        peers.push_back(peer);
    return peers;
}

void Device::runTimers()
{
    const auto peers = snapshotPeers();
    const wg::Nanos now = clock_.monotonic();
    for (auto& peer : peers)
        runPeerTimers(peer, now);
}

void Device::runPeerTimers(const std::shared_ptr<Peer>& peer, wg::Nanos now)
{
    std::unique_lock lock(peer->mutex);
    const uint32_t due = peer->timers.due(now);
    if (due == PeerTimers::kNone)
        return;
    if (due & PeerTimers::kZeroKeys) {
        clearSessionsLocked(*peer);
        peer->handshake.clear();
        indices_.release(peer->pendingIndex);
        peer->pendingIndex = 0;
        logger_.logVerbose("Zeroing out all keys of a peer after no new ones for three reject intervals");
    }
    if (due & PeerTimers::kGiveUpHandshake) {
        dropStagedLocked(*peer);
        peer->handshake.clear();
        indices_.release(peer->pendingIndex);
        peer->pendingIndex = 0;
        logger_.logVerbose("Handshake did not complete after " +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wg::kRekeyAttemptTime).count()) +
                           " seconds, giving up");
    }
    if ((due & PeerTimers::kRetryHandshake) && sendInitiationLocked(peer, true) == Initiation::kCannotStart)
        dropStagedLocked(*peer);
    if (due & PeerTimers::kNewHandshake) {
        logger_.logVerbose("Retrying handshake because we stopped hearing back");
        sendInitiationLocked(peer, false);
    }
    if (due & (PeerTimers::kSendKeepalive | PeerTimers::kPersistentKeepalive)) {
        lock.unlock();
        sendKeepalive(peer);
    }
}

} // namespace kelvo::device
