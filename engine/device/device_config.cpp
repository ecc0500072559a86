// The configuration half of Device: set and get requests.
#include "engine/device/config_request.h"
#include "engine/device/device.h"

#include <cerrno>
#include <cstring>

namespace kelvo::device {

// A request is parsed and checked whole first. The only step that can still
// fail afterwards, binding a new listen port, runs before any other change,
// so a failed set leaves the device as it was.
SetResult Device::set(std::string_view request)
{
    ConfigRequest change;
    SetResult result;
    result.code = parseConfigRequest(request, change, result.reason);
    if (result.code != 0)
        return result;

    std::lock_guard lifecycle(lifecycleMutex_);
    if (change.listenPort && *change.listenPort != listenPort_) {
        if (up_ && !closed_) {
            stopReceivers();
            const int port = binding_->open(*change.listenPort);
            if (port < 0) {
                // Back to the old port so the device keeps working.
                const int old = binding_->open(uint16_t(boundPort_.load()));
                if (old >= 0)
                    startReceivers();
                result.code = port == -EADDRINUSE ? -EADDRINUSE : -EADDRINUSE;
                result.reason = "cannot bind listen port " + std::to_string(*change.listenPort) + ": " +
                                std::strerror(-port);
                return result;
            }
            boundPort_ = port;
            if (fwmark_ != 0)
                binding_->setFwmark(fwmark_);
            startReceivers();
        }
        listenPort_ = *change.listenPort;
    }
    if (change.fwmark && *change.fwmark != fwmark_) {
        fwmark_ = *change.fwmark;
        if (up_)
            binding_->setFwmark(fwmark_);
    }

    std::vector<std::shared_ptr<Peer>> keepaliveNow;
    {
        std::unique_lock peersLock(peersMutex_);
        if (change.privateKey) {
            auto identity = std::make_shared<const wg::LocalIdentity>(*change.privateKey);
            const auto old = this->identity();
            const bool changed = identity->has_key() != old->has_key() ||
                                 (identity->has_key() && !(identity->private_key() == old->private_key()));
            if (changed) {
                {
                    std::lock_guard identityLock(identityMutex_);
                    identity_ = identity;
                }
                if (identity->has_key())
                    cookieChecker_.set_public_key(identity->public_key());
                // Sessions made with the old key are worthless now.
                for (auto& [key, peer] : peers_) {
                    std::lock_guard peerLock(peer->mutex);
                    clearSessionsLocked(*peer);
                    peer->handshake.clear();
                    indices_.release(peer->pendingIndex);
                    peer->pendingIndex = 0;
                }
                // A peer with our own public key cannot exist.
                if (identity->has_key()) {
                    auto it = peers_.find(identity->public_key());
                    if (it != peers_.end()) {
                        removePeerLocked(it->second);
                        peers_.erase(it);
                    }
                }
            }
        }
        if (change.replacePeers) {
            for (auto& [key, peer] : peers_)
                removePeerLocked(peer);
            peers_.clear();
        }
        for (auto& pc : change.peers) {
            auto it = peers_.find(pc.publicKey);
            if (pc.remove) {
                if (it != peers_.end()) {
                    removePeerLocked(it->second);
                    peers_.erase(it);
                }
                continue;
            }
            if (it == peers_.end()) {
                if (pc.updateOnly)
                    continue;
                const auto identity = this->identity();
                if (identity->has_key() && identity->public_key() == pc.publicKey)
                    continue;
                it = peers_.emplace(pc.publicKey, std::make_shared<Peer>(pc.publicKey, clock_, random_)).first;
            }
            const auto& peer = it->second;
            std::lock_guard peerLock(peer->mutex);
            if (pc.presharedKey) {
                peer->presharedKey = *pc.presharedKey;
                peer->handshake.set_preshared_key(*pc.presharedKey);
            }
            if (pc.endpoint)
                peer->endpoint = *pc.endpoint;
            if (pc.persistentKeepalive) {
                const bool was = peer->timers.persistentKeepalive() > 0;
                peer->timers.setPersistentKeepalive(*pc.persistentKeepalive, clock_.monotonic());
                if (*pc.persistentKeepalive > 0 && !was)
                    keepaliveNow.push_back(peer);
            }
            if (pc.replaceAllowedIps)
                routes_.removePeer(peer.get());
            for (const auto& prefix : pc.allowedIps)
                routes_.insert(prefix, peer);
        }
    }
    // A newly set persistent keepalive goes out at once on a running device.
    if (up_) {
        for (auto& peer : keepaliveNow)
            sendKeepalive(peer);
    }
    return result;
}

void Device::removePeerLocked(const std::shared_ptr<Peer>& peer)
{
    routes_.removePeer(peer.get());
    std::lock_guard lock(peer->mutex);
    peer->removed = true;
    clearSessionsLocked(*peer);
    peer->handshake.clear();
    indices_.release(peer->pendingIndex);
    peer->pendingIndex = 0;
    peer->timers.stopAll();
    for (auto& s : peer->staged)
        pool_.give(s.slot);
    peer->staged.clear();
}

std::optional<std::string> Device::get()
{
    std::string out;
    std::lock_guard lifecycle(lifecycleMutex_);
    if (const auto identity = this->identity(); identity->has_key())
        out += "private_key=" + toHex(identity->private_key().span()) + "\n";
    const int port = up_ ? boundPort_.load() : listenPort_;
    if (port != 0)
        out += "listen_port=" + std::to_string(port) + "\n";
    if (fwmark_ != 0)
        out += "fwmark=" + std::to_string(fwmark_) + "\n";
    std::shared_lock peersLock(peersMutex_);
    for (const auto& [key, peer] : peers_) {
        std::lock_guard peerLock(peer->mutex);
        out += "public_key=" + toHex(key) + "\n";
        if (!peer->presharedKey.is_zero())
            out += "preshared_key=" + toHex(peer->presharedKey.span()) + "\n";
        out += "protocol_version=1\n";
        if (peer->endpoint)
            out += "endpoint=" + peer->endpoint->toString() + "\n";
        int64_t sec = 0, nsec = 0;
        if (peer->lastHandshakeWall) {
            sec = peer->lastHandshakeWall->count() / 1000000000;
            nsec = peer->lastHandshakeWall->count() % 1000000000;
        }
        out += "last_handshake_time_sec=" + std::to_string(sec) + "\n";
        out += "last_handshake_time_nsec=" + std::to_string(nsec) + "\n";
        out += "tx_bytes=" + std::to_string(peer->txBytes.load()) + "\n";
        out += "rx_bytes=" + std::to_string(peer->rxBytes.load()) + "\n";
        out += "persistent_keepalive_interval=" + std::to_string(peer->timers.persistentKeepalive()) + "\n";
        for (const auto& prefix : routes_.prefixesOf(peer.get()))
            out += "allowed_ip=" + prefix.toString() + "\n";
    }
    out += "errno=0\n\n";
    return out;
}

} // namespace kelvo::device
