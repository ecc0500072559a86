#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::device {

class Peer;

// An address range: family 4 or 6, address bytes with host bits cleared.
struct IpPrefix {
    int family = 4;
    std::array<uint8_t, 16> address{};
    uint8_t length = 0;

    std::string toString() const;
    bool operator==(const IpPrefix&) const = default;
};

// Cryptokey routing: which peer owns an address, by longest prefix, with
// IPv4 and IPv6 kept apart. Callers lock around it.
class PeerRoutes {
public:
    // Gives the prefix (host bits cleared) to `peer`, taking it from any other.
    void insert(IpPrefix prefix, const std::shared_ptr<Peer>& peer);
    void removePeer(const Peer* peer);
    std::shared_ptr<Peer> lookup(int family, const std::array<uint8_t, 16>& address) const;
    std::vector<IpPrefix> prefixesOf(const Peer* peer) const;

private:
    struct Route {
        IpPrefix prefix;
        std::weak_ptr<Peer> peer;
        const Peer* owner;
    };
    std::vector<Route> routes_;
};

} // namespace kelvo::device
