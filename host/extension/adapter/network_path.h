#pragma once

#include "host/extension/adapter/ip_address.h"

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelvo::adapter {

// Where the kernel sends packets for one destination: the interface, the
// source address it picks and the next hop (family 0 when on-link).
struct NetworkPath {
    int outputInterface = 0;
    IpAddress source;
    IpAddress gateway;

    bool operator==(const NetworkPath& other) const
    {
        return outputInterface == other.outputInterface && source == other.source && gateway == other.gateway;
    }
};

// Asks the kernel (RTM_GETROUTE) for the path that packets to `destination`
// carrying routing mark `mark` take now; nothing when there is no route.
std::optional<NetworkPath> lookupNetworkPath(const IpAddress& destination, std::uint32_t mark);

// Calls `visit` with each whole netlink message in `buffer` until it
// returns false or a message is cut short.
template <typename Visit>
void forEachNetlinkMessage(const char* buffer, std::size_t size, Visit visit)
{
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
        const auto* message = reinterpret_cast<const nlmsghdr*>(buffer + at);
        if (message->nlmsg_len < sizeof(nlmsghdr) || message->nlmsg_len > size - at || !visit(message))
            return;
        at += NLMSG_ALIGN(message->nlmsg_len);
    }
}

} // namespace kelvo::adapter
