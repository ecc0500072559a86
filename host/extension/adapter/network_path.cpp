/*
 * Asks the kernel for the route one destination takes. It opens a fresh rtnetlink socket and sends
 * an RTM_GETROUTE request that carries the destination and a routing mark. It then waits up to a
 * second for one reply and reads the output interface, preferred source and gateway from the first
 * route message in it. forEachNetlinkMessage from the header walks the reply.
 */
#include "host/extension/adapter/network_path.h"

#include "platform/netext/common/unique_fd.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

namespace kelvo::adapter {

namespace {

constexpr int kReplyWaitMs = 1000;

// Appends one rtattr at the aligned end of the message and grows nlmsg_len to cover it. An
// attribute that would overrun capacity is silently left out.
void addAttribute(nlmsghdr& header, std::size_t capacity, unsigned short type, const void* data, std::size_t size)
{
    const std::size_t at = NLMSG_ALIGN(header.nlmsg_len);
    if (at + RTA_SPACE(size) > capacity)
        return;
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&header) + at);
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    header.nlmsg_len = static_cast<std::uint32_t>(at + RTA_SPACE(size));
}

// A payload that does not match the family's size yields an address of family 0.
IpAddress addressFrom(const rtattr* attribute, int family)
{
    IpAddress address;
    const std::size_t size = family == AF_INET6 ? 16 : 4;
    if (RTA_PAYLOAD(attribute) != size)
        return address;
    address.family = family;
    std::memcpy(address.bytes, RTA_DATA(attribute), size);
    return address;
}

} // namespace

std::optional<NetworkPath> lookupNetworkPath(const IpAddress& destination, std::uint32_t mark)
{
    if (destination.family != AF_INET && destination.family != AF_INET6)
        return std::nullopt;
    netext::UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socket)
        return std::nullopt;
    // 1000 ms: recv gives up after one second instead of blocking forever.
    const timeval wait{0, kReplyWaitMs * 1000};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    // 256 bytes hold the header, the rtmsg, a 16-byte destination and a 4-byte mark.
    alignas(nlmsghdr) char request[256] = {};
    auto& header = *reinterpret_cast<nlmsghdr*>(request);
    header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    header.nlmsg_type = RTM_GETROUTE;
    header.nlmsg_flags = NLM_F_REQUEST;
    header.nlmsg_seq = 1;
    auto& route = *static_cast<rtmsg*>(NLMSG_DATA(&header));
    route.rtm_family = static_cast<unsigned char>(destination.family);
    // A full-length prefix asks for the route of exactly this address.
    route.rtm_dst_len = static_cast<unsigned char>(destination.maxPrefix());
    addAttribute(header, sizeof request, RTA_DST, destination.bytes, destination.size());
    // The mark takes part in policy routing, so the answer matches what sockets carrying that mark
    // would get.
    addAttribute(header, sizeof request, RTA_MARK, &mark, sizeof mark);
    if (::send(socket.get(), request, header.nlmsg_len, 0) < 0)
        return std::nullopt;

    alignas(nlmsghdr) char reply[8192];
    // One recv is read; the reply is expected in a single datagram.
    const ssize_t got = ::recv(socket.get(), reply, sizeof reply, 0);
    if (got <= 0)
        return std::nullopt;
    std::optional<NetworkPath> result;
    forEachNetlinkMessage(reply, static_cast<std::size_t>(got), [&](const nlmsghdr* message) {
        // Anything but a route (an error above all) means there is none.
        if (message->nlmsg_type != RTM_NEWROUTE || message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            return false;
        const auto* found = static_cast<const rtmsg*>(NLMSG_DATA(message));
        // Other route types, such as unreachable or blackhole, count as no path.
        if (found->rtm_type != RTN_UNICAST && found->rtm_type != RTN_LOCAL)
            return false;
        NetworkPath path;
        int attributesLeft = static_cast<int>(RTM_PAYLOAD(message));
        for (auto* attribute = RTM_RTA(found); RTA_OK(attribute, attributesLeft);
             attribute = RTA_NEXT(attribute, attributesLeft)) {
            if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) == sizeof(int))
                std::memcpy(&path.outputInterface, RTA_DATA(attribute), sizeof(int));
            else if (attribute->rta_type == RTA_PREFSRC)
                path.source = addressFrom(attribute, found->rtm_family);
            else if (attribute->rta_type == RTA_GATEWAY)
                path.gateway = addressFrom(attribute, found->rtm_family);
        }
        // Only the first route message is used; returning false stops the walk.
        result = path;
        return false;
    });
    return result;
}

} // namespace kelvo::adapter
