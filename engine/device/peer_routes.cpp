/*
 * Keeps routes in a flat vector scanned in full. Insert clears host bits and takes over an equal
 * prefix, and lookup picks the longest match of the same family. Removal and listing match on the
 * raw owner pointer, so they work even after the peer's shared pointer is gone.
 */
#include "engine/device/peer_routes.h"

#include <arpa/inet.h>
#include <sys/socket.h>

namespace kelvo::device {
namespace {

void clearHostBits(IpPrefix& p)
{
    const size_t bytes = p.family == 4 ? 4 : 16;
    for (size_t i = 0; i < 16; ++i) {
        const int bitsBefore = int(i) * 8;
        if (i >= bytes || bitsBefore >= p.length + 8) {
            p.address[i] = 0;
        } else if (bitsBefore + 8 > p.length) {
            const int keep = p.length - bitsBefore;
            p.address[i] &= uint8_t(0xff << (8 - keep));
        }
    }
}

bool contains(const IpPrefix& p, const std::array<uint8_t, 16>& a)
{
    const int full = p.length / 8;
    for (int i = 0; i < full; ++i) {
        if (p.address[i] != a[i])
            return false;
    }
    const int rest = p.length % 8;
    if (rest == 0)
        return true;
    const uint8_t mask = uint8_t(0xff << (8 - rest));
    // Only the top `rest` bits of the partial byte are compared, which is enough because insert
    // cleared the rest in p.address.
    return (a[full] & mask) == p.address[full];
}

} // namespace

std::string IpPrefix::toString() const
{
    char buf[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family == 4 ? AF_INET : AF_INET6, address.data(), buf, sizeof buf);
    return std::string(buf) + "/" + std::to_string(length);
}

void PeerRoutes::insert(IpPrefix prefix, const std::shared_ptr<Peer>& peer)
{
    clearHostBits(prefix);
    for (auto& r : routes_) {
        if (r.prefix == prefix) {
            r.peer = peer;
            r.owner = peer.get();
            return;
        }
    }
    routes_.push_back({prefix, peer, peer.get()});
}

void PeerRoutes::removePeer(const Peer* peer)
{
    std::erase_if(routes_, [&](const Route& r) { return r.owner == peer; });
}

std::shared_ptr<Peer> PeerRoutes::lookup(int family, const std::array<uint8_t, 16>& address) const
{
    const Route* best = nullptr;
    for (const auto& r : routes_) {
        // Two distinct matches of one family and length cannot occur, since after clearing they
        // would be equal and insert merges equal prefixes.
        if (r.prefix.family == family && contains(r.prefix, address) && (!best || r.prefix.length > best->prefix.length))
            best = &r;
    }
    return best ? best->peer.lock() : nullptr;
}

std::vector<IpPrefix> PeerRoutes::prefixesOf(const Peer* peer) const
{
    std::vector<IpPrefix> out;
    for (const auto& r : routes_) {
        if (r.owner == peer)
            out.push_back(r.prefix);
    }
    return out;
}

} // namespace kelvo::device
