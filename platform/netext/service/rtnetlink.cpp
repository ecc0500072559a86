/*
 * Builds rtnetlink requests for links, addresses, routes and policy rules with libmnl and sends
 * them over the one route socket that Rtnetlink owns. Each method fills a stack buffer with the
 * netlink header, the fixed header for its kind and its attributes, then passes it to transact.
 * transact stamps a new sequence number, asks for an ack and reads until the kernel answers that
 * request. Add and delete for each kind share one builder that differs only in message type and
 * flags.
 */
#include "platform/netext/service/rtnetlink.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace kelvo::netext {

namespace {
constexpr std::size_t kBufferBytes = 8192;
constexpr std::size_t kMessageBytes = 1024;
}

std::optional<IpAddress> parseIpAddress(const std::string& text)
{
    IpAddress address;
    if (::inet_pton(AF_INET, text.c_str(), address.bytes) == 1) {
        address.family = AF_INET;
        return address;
    }
    if (::inet_pton(AF_INET6, text.c_str(), address.bytes) == 1) {
        address.family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

// A socket that opens but cannot bind is closed again, so socket_ is either null or bound. The
// port id the kernel assigned is kept so that transact can match replies to this socket.
Rtnetlink::Rtnetlink()
{
    socket_ = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
    if (socket_ && mnl_socket_bind(socket_, 0, MNL_SOCKET_AUTOPID) < 0) {
        mnl_socket_close(socket_);
        socket_ = nullptr;
    }
    if (socket_)
        portId_ = mnl_socket_get_portid(socket_);
}

Rtnetlink::~Rtnetlink()
{
    if (socket_)
        mnl_socket_close(socket_);
}

int Rtnetlink::transact(void* message)
{
    if (!socket_)
        return -ENOTCONN;
    auto* header = static_cast<nlmsghdr*>(message);
    // Each request gets the next sequence number. mnl_cb_run checks it, so a reply carrying
    // another number makes the call fail instead of counting as this request's answer.
    header->nlmsg_seq = ++sequence_;
    // The OR keeps the create, replace or exclusive flags the builders set. NLM_F_ACK makes the
    // kernel answer even a successful request, and that answer is what ends the receive loop.
    header->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
    if (mnl_socket_sendto(socket_, header, header->nlmsg_len) < 0)
        return -errno;
    std::vector<char> buffer(kBufferBytes);
    for (;;) {
        const ssize_t n = mnl_socket_recvfrom(socket_, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        // With no callbacks, mnl_cb_run returns MNL_CB_STOP on an ack with error 0 or on
        // NLMSG_DONE. It returns MNL_CB_ERROR with errno set when the kernel reports an error.
        // Anything else returns MNL_CB_OK and keeps the loop reading.
        const int result = mnl_cb_run(buffer.data(), static_cast<size_t>(n), sequence_, portId_, nullptr, nullptr);
        if (result == MNL_CB_ERROR)
            return -errno;
        if (result == MNL_CB_STOP)
            return 0;
    }
}

// ifi_change names the flags to alter and ifi_flags gives their new values. Only IFF_UP is set,
// and the link's other flags stay as they are.
int Rtnetlink::setLinkUp(int ifindex, std::optional<int> mtu)
{
    char buffer[kMessageBytes];
    nlmsghdr* header = mnl_nlmsg_put_header(buffer);
    header->nlmsg_type = RTM_NEWLINK;
    auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(header, sizeof(ifinfomsg)));
    info->ifi_family = AF_UNSPEC;
    info->ifi_index = ifindex;
    info->ifi_change = IFF_UP;
    info->ifi_flags = IFF_UP;
    if (mtu)
        mnl_attr_put_u32(header, IFLA_MTU, static_cast<std::uint32_t>(*mtu));
    return transact(header);
}

int Rtnetlink::deleteLink(int ifindex)
{
    char buffer[kMessageBytes];
    nlmsghdr* header = mnl_nlmsg_put_header(buffer);
    header->nlmsg_type = RTM_DELLINK;
    auto* info = static_cast<ifinfomsg*>(mnl_nlmsg_put_extra_header(header, sizeof(ifinfomsg)));
    info->ifi_family = AF_UNSPEC;
    info->ifi_index = ifindex;
    return transact(header);
}

int Rtnetlink::address(int type, int flags, int ifindex, const IpAddress& address, int prefixLength)
{
    char buffer[kMessageBytes];
    nlmsghdr* header = mnl_nlmsg_put_header(buffer);
    header->nlmsg_type = static_cast<std::uint16_t>(type);
    header->nlmsg_flags = static_cast<std::uint16_t>(flags);
    auto* info = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(header, sizeof(ifaddrmsg)));
    info->ifa_family = static_cast<std::uint8_t>(address.family);
    info->ifa_prefixlen = static_cast<std::uint8_t>(prefixLength);
    info->ifa_scope = RT_SCOPE_UNIVERSE;
    info->ifa_index = static_cast<std::uint32_t>(ifindex);
    // Both attributes carry the same bytes, the form for an address with no distinct peer.
    // address.size() limits them to 4 bytes for IPv4.
    mnl_attr_put(header, IFA_LOCAL, address.size(), address.bytes);
    mnl_attr_put(header, IFA_ADDRESS, address.size(), address.bytes);
    if (type == RTM_NEWADDR) {
        // No prefix route: the only routes a tunnel gets are the ones its
        // settings name, in its own table.
        std::uint32_t addressFlags = IFA_F_NOPREFIXROUTE;
        // IPv6 addresses also skip duplicate address detection, so they are usable at once instead
        // of staying tentative.
        if (address.family == AF_INET6)
            addressFlags |= IFA_F_NODAD;
        mnl_attr_put_u32(header, IFA_FLAGS, addressFlags);
    }
    return transact(header);
}

int Rtnetlink::addAddress(int ifindex, const IpAddress& address, int prefixLength)
{
    return this->address(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE, ifindex, address, prefixLength);
}

int Rtnetlink::deleteAddress(int ifindex, const IpAddress& address, int prefixLength)
{
    return this->address(RTM_DELADDR, 0, ifindex, address, prefixLength);
}

int Rtnetlink::route(int type, int flags, const Route& spec)
{
    char buffer[kMessageBytes];
    nlmsghdr* header = mnl_nlmsg_put_header(buffer);
    header->nlmsg_type = static_cast<std::uint16_t>(type);
    header->nlmsg_flags = static_cast<std::uint16_t>(flags);
    auto* info = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(header, sizeof(rtmsg)));
    info->rtm_family = static_cast<std::uint8_t>(spec.destination.family);
    info->rtm_dst_len = static_cast<std::uint8_t>(spec.prefixLength);
    // rtm_table holds only 8 bits, so the real table always goes in RTA_TABLE. Table 1000 gives
    // rtm_table RT_TABLE_UNSPEC and RTA_TABLE 1000, while table 200 gives 200 in both.
    info->rtm_table = spec.table < 256 ? static_cast<std::uint8_t>(spec.table) : RT_TABLE_UNSPEC;
    info->rtm_protocol = RTPROT_STATIC;
    if (spec.ifindex > 0) {
        info->rtm_scope = RT_SCOPE_LINK;
        info->rtm_type = RTN_UNICAST;
    } else {
        info->rtm_scope = RT_SCOPE_UNIVERSE;
        info->rtm_type = RTN_UNREACHABLE;
    }
    mnl_attr_put_u32(header, RTA_TABLE, spec.table);
    mnl_attr_put(header, RTA_DST, spec.destination.size(), spec.destination.bytes);
    if (spec.ifindex > 0)
        mnl_attr_put_u32(header, RTA_OIF, static_cast<std::uint32_t>(spec.ifindex));
    if (spec.metric != 0)
        mnl_attr_put_u32(header, RTA_PRIORITY, spec.metric);
    return transact(header);
}

int Rtnetlink::addRoute(const Route& spec)
{
    return route(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, spec);
}

int Rtnetlink::deleteRoute(const Route& spec)
{
    return route(RTM_DELROUTE, 0, spec);
}

int Rtnetlink::rule(int type, int flags, const PolicyRule& spec)
{
    char buffer[kMessageBytes];
    nlmsghdr* header = mnl_nlmsg_put_header(buffer);
    header->nlmsg_type = static_cast<std::uint16_t>(type);
    header->nlmsg_flags = static_cast<std::uint16_t>(flags);
    auto* info = static_cast<fib_rule_hdr*>(mnl_nlmsg_put_extra_header(header, sizeof(fib_rule_hdr)));
    info->family = static_cast<std::uint8_t>(spec.family);
    info->action = FR_ACT_TO_TBL;
    info->table = spec.table < 256 ? static_cast<std::uint8_t>(spec.table) : RT_TABLE_UNSPEC;
    if (spec.invert)
        info->flags |= FIB_RULE_INVERT;
    mnl_attr_put_u32(header, FRA_PRIORITY, spec.priority);
    mnl_attr_put_u32(header, FRA_TABLE, spec.table);
    if (spec.fwmark) {
        mnl_attr_put_u32(header, FRA_FWMARK, *spec.fwmark);
        // The all-ones mask matches only packets whose whole mark equals fwmark.
        mnl_attr_put_u32(header, FRA_FWMASK, 0xFFFFFFFFu);
    }
    // A lookup through this rule's table is discarded when the route found has this prefix length
    // or shorter, so 0 ignores only default routes.
    if (spec.suppressPrefixLength)
        mnl_attr_put_u32(header, FRA_SUPPRESS_PREFIXLEN, *spec.suppressPrefixLength);
    return transact(header);
}

// NLM_F_EXCL makes an identical existing rule fail with -EEXIST, and callers choose what to do
// then.
int Rtnetlink::addRule(const PolicyRule& spec)
{
    return rule(RTM_NEWRULE, NLM_F_CREATE | NLM_F_EXCL, spec);
}

int Rtnetlink::deleteRule(const PolicyRule& spec)
{
    return rule(RTM_DELRULE, 0, spec);
}

} // namespace kelvo::netext
