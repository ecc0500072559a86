// The configuration half of Device: set and get requests.
#include "engine/device/device.h"

#include "engine/uapi/get_reply.h"
#include "engine/uapi/set_request.h"

#include <cerrno>
#include <cstring>

namespace kelvo::device {
namespace {

// Converts by round-tripping through the text form. An empty result is stored as is by set, which
// leaves the peer with no endpoint rather than failing the request.
std::optional<io::Endpoint> toSocketEndpoint(const wg::Endpoint& endpoint)
{
    return io::Endpoint::parse(endpoint.to_string());
}

// The same text round trip in the other direction, used only to build the get reply.
std::optional<wg::Endpoint> toProtocolEndpoint(const io::Endpoint& endpoint)
{
    return wg::Endpoint::parse(endpoint.toString());
}

} // namespace

// A request is parsed and checked whole first. The only steps that can
// still fail afterwards, marking the sockets and binding a new listen port,
// run before any other change and are undone when a later one fails, so a
// failed set leaves the device as it was.
SetResult Device::set(std::string_view text)
{
    SetResult result;
    // Parsing the whole request first means a malformed one returns its error and message before
    // any lock is taken or any state is touched.
    wg::SetParseResult parsed = wg::parse_set_request(text);
    if (!parsed.ok()) {
        result.code = parsed.error;
        result.reason = parsed.message;
        return result;
    }
    wg::SetRequest& change = parsed.request;

    // Holding lifecycleMutex_ for the whole set keeps up, close and rebind from changing up_,
    // closed_ or the sockets in the middle of a change.
    std::lock_guard lifecycle(lifecycleMutex_);
    // Socket-level steps run only while running; on a stopped device the new fwmark and port are
    // only recorded in fwmark_ and listenPort_.
    const bool running = up_ && !closed_;
    const uint32_t oldFwmark = fwmark_;
    if (change.fwmark && *change.fwmark != fwmark_ && running) {
        // A mark the sockets do not carry must not be reported as set.
        if (const int rc = binding_->setFwmark(*change.fwmark); rc < 0) {
            // Reapplies the previous mark so the sockets stay marked as they were before the
            // request.
            binding_->setFwmark(oldFwmark);
            // Both permission errors, EPERM and EACCES, are reported as -EPERM; any other negative
            // errno passes through unchanged.
            result.code = rc == -EPERM || rc == -EACCES ? -EPERM : rc;
            result.reason = "cannot set fwmark: " + std::string(std::strerror(-rc));
            return result;
        }
    }
    if (change.listen_port && *change.listen_port != listenPort_) {
        if (running) {
            // The binding keeps its sockets until the new port is bound.
            const int port = binding_->open(*change.listen_port);
            // A negative port is a negative errno. The fwmark step above is undone, and the
            // reported code is -EADDRINUSE whatever open returned.
            if (port < 0) {
                if (change.fwmark)
                    binding_->setFwmark(oldFwmark);
                result.code = -EADDRINUSE;
                result.reason = "cannot bind listen port " + std::to_string(*change.listen_port) + ": " +
                                std::strerror(-port);
                return result;
            }
            // boundPort_ keeps what open returned, which get reports while up, and listenPort_
            // keeps the requested value.
            boundPort_ = port;
        }
        listenPort_ = *change.listen_port;
    }
    // fwmark_ changes only after both socket steps have succeeded, so an early return leaves it as
    // it was.
    if (change.fwmark)
        fwmark_ = *change.fwmark;

    // Collects peers whose keepalive goes from off to on; their keepalives are sent after
    // peersMutex_ is released.
    std::vector<std::shared_ptr<Peer>> keepaliveNow;
    {
        std::unique_lock peersLock(peersMutex_);
        // The key is applied before the peer edits, so the own-key check below compares against
        // the new key.
        if (change.private_key)
            applyPrivateKeyLocked(*change.private_key);
        if (change.replace_peers) {
            // removePeerLocked marks each peer removed and clears its state before the map drops
            // it, so code still holding the shared_ptr sees removed set.
            for (auto& [key, peer] : peers_)
                removePeerLocked(peer);
            peers_.clear();
        }
        const auto identity = this->identity();
        // Two entries for the same key apply in order to one peer, because the second entry finds
        // the peer made by the first.
        for (auto& pc : change.peers) {
            auto it = peers_.find(pc.public_key);
            if (pc.remove) {
                if (it != peers_.end()) {
                    removePeerLocked(it->second);
                    peers_.erase(it);
                }
                continue;
            }
            if (it == peers_.end()) {
                // update_only never creates; nor is our own key ever a peer.
                if (pc.update_only || (identity->has_key() && identity->public_key() == pc.public_key))
                    continue;
                it = peers_.emplace(pc.public_key, std::make_shared<Peer>(pc.public_key, clock_, random_, &timerAlarm_)).first;
            }
            const auto& peer = it->second;
            // The peer mutex is always taken inside peersMutex_, the same order used by
            // removePeerLocked and get.
            std::lock_guard peerLock(peer->mutex);
            if (pc.preshared_key) {
                peer->presharedKey = *pc.preshared_key;
                peer->handshake.set_preshared_key(*pc.preshared_key);
            }
            if (pc.endpoint)
                peer->endpoint = toSocketEndpoint(*pc.endpoint);
            if (pc.persistent_keepalive_interval) {
                // For example, an interval going from 0 to 25 queues the peer, while 25 to 30 or
                // 25 to 0 does not.
                const bool was = peer->timers.persistentKeepalive() > 0;
                peer->timers.setPersistentKeepalive(*pc.persistent_keepalive_interval, clock_.monotonic());
                if (*pc.persistent_keepalive_interval > 0 && !was)
                    keepaliveNow.push_back(peer);
            }
            if (pc.replace_allowed_ips)
                routes_.remove_peer(peer.get());
            for (const auto& prefix : pc.allowed_ips)
                routes_.insert(prefix, peer.get());
        }
    }
    // A newly set persistent keepalive goes out at once on a running device.
    if (up_) {
        for (auto& peer : keepaliveNow)
            sendKeepalive(peer);
    }
    return result;
}

void Device::applyPrivateKeyLocked(const wg::Key32& privateKey)
{
    auto identity = std::make_shared<const wg::LocalIdentity>(privateKey);
    const auto old = this->identity();
    // Reapplying the same private key gives changed false, so a repeated set keeps the existing
    // sessions and handshakes.
    const bool changed = identity->has_key() != old->has_key() ||
                         (identity->has_key() && !(identity->private_key() == old->private_key()));
    if (!changed)
        return;
    {
        std::lock_guard identityLock(identityMutex_);
        identity_ = identity;
    }
    if (identity->has_key())
        cookieChecker_.set_public_key(identity->public_key());
    // Sessions made with the old key are worthless now.
    for (auto& [key, peer] : peers_) {
        // Each peer's sessions, handshake state and pending index are dropped, and the index goes
        // back to indices_.
        std::lock_guard peerLock(peer->mutex);
        clearSessionsLocked(*peer);
        peer->handshake.clear();
        indices_.release(peer->pendingIndex);
        peer->pendingIndex = 0;
    }
    // A peer with our own public key cannot exist.
    if (identity->has_key()) {
        // A peer added earlier under the key that is now ours is removed, which matches set's
        // refusal to create one.
        auto it = peers_.find(identity->public_key());
        if (it != peers_.end()) {
            removePeerLocked(it->second);
            peers_.erase(it);
        }
    }
}

void Device::removePeerLocked(const std::shared_ptr<Peer>& peer)
{
    // Callers hold peersMutex_ exclusively and erase the map entry themselves after this returns.
    routes_.remove_peer(peer.get());
    std::lock_guard lock(peer->mutex);
    peer->removed = true;
    clearSessionsLocked(*peer);
    peer->handshake.clear();
    indices_.release(peer->pendingIndex);
    peer->pendingIndex = 0;
    // Timers stop and staged packets are dropped, so a removed peer does no further timer work and
    // keeps no staged packets.
    peer->timers.stopAll();
    dropStagedLocked(*peer);
}

std::optional<std::string> Device::get()
{
    wg::DeviceStatus status;
    {
        std::lock_guard lifecycle(lifecycleMutex_);
        if (const auto identity = this->identity(); identity->has_key())
            status.private_key = identity->private_key();
        // While up, the reply shows the port actually bound; otherwise it shows the configured
        // one.
        status.listen_port = uint16_t(up_ ? boundPort_.load() : listenPort_);
        status.fwmark = fwmark_;
        // Locks are taken as lifecycle, then peers (shared), then each peer's mutex, which is the
        // same order set uses.
        std::shared_lock peersLock(peersMutex_);
        for (const auto& [key, peer] : peers_) {
            wg::PeerStatus ps;
            ps.public_key = key;
            ps.allowed_ips = routes_.prefixes_of(peer.get());
            std::lock_guard peerLock(peer->mutex);
            ps.preshared_key = peer->presharedKey;
            if (peer->endpoint)
                ps.endpoint = toProtocolEndpoint(*peer->endpoint);
            if (peer->lastHandshakeWall) {
                // lastHandshakeWall counts nanoseconds, so 1,500,000,000,250 ns is split into 1500
                // seconds and 250 nanoseconds.
                ps.last_handshake_time_sec = peer->lastHandshakeWall->count() / 1000000000;
                ps.last_handshake_time_nsec = peer->lastHandshakeWall->count() % 1000000000;
            }
            ps.tx_bytes = peer->txBytes.load();
            ps.rx_bytes = peer->rxBytes.load();
            ps.persistent_keepalive_interval = peer->timers.persistentKeepalive();
            status.peers.push_back(std::move(ps));
        }
    }
    return wg::format_get_reply(status);
}

} // namespace kelvo::device
