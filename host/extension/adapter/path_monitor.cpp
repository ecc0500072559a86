/*
 * The constructor opens a nonblocking rtnetlink socket subscribed to link, address and route
 * groups, plus an eventfd, and starts a thread in loop. loop polls both descriptors, drains the
 * netlink socket and asks concernsOtherInterfaces whether each batch matters. It then debounces
 * with settle and longest before lookAgain looks up every followed destination. follow sets the
 * destinations and their baseline paths; lookAgain compares fresh lookups against those baselines
 * and calls onPathChange on the monitor's thread. mutex_ guards the destinations, paths and
 * ignored interface, which follow and the thread share. The destructor signals the eventfd and
 * joins.
 */
#include "host/extension/adapter/path_monitor.h"

#include "platform/netext/common/tunnel_routing_mark.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kelvo::adapter {

namespace {

// Link, IPv4/IPv6 address and IPv4/IPv6 route notifications.
constexpr unsigned kGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;

// The interface an event is about; 0 when it names none.
int interfaceOf(const nlmsghdr* message)
{
    // Each kind is checked for a long enough body before it is read; route events name the
    // interface only through their first RTA_OIF attribute.
    switch (message->nlmsg_type) {
    case RTM_NEWLINK:
    case RTM_DELLINK:
        if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg)))
            return static_cast<const ifinfomsg*>(NLMSG_DATA(message))->ifi_index;
        return 0;
    case RTM_NEWADDR:
    case RTM_DELADDR:
        if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(ifaddrmsg)))
            return static_cast<int>(static_cast<const ifaddrmsg*>(NLMSG_DATA(message))->ifa_index);
        return 0;
    case RTM_NEWROUTE:
    case RTM_DELROUTE: {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
            return 0;
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
        int left = static_cast<int>(RTM_PAYLOAD(message));
        for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
            int index = 0;
            if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) == sizeof index) {
                std::memcpy(&index, RTA_DATA(attribute), sizeof index);
                return index;
            }
        }
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

PathMonitor::PathMonitor(Options options) : options_(std::move(options))
{
    // Without a lookup given, the kernel is asked using the tunnel's routing mark.
    if (!options_.lookup)
        options_.lookup = [](const IpAddress& destination) {
            return lookupNetworkPath(destination, netext::kTunnelRoutingMark);
        };
    netlink_.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kGroups;
    // If bind fails there is no netlink socket, and loop then waits only on the eventfd.
    if (netlink_ && ::bind(netlink_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        netlink_.reset();
    wake_.reset(::eventfd(0, EFD_CLOEXEC));
    thread_ = std::thread([this] { loop(); });
}

PathMonitor::~PathMonitor()
{
    // Writing to the eventfd makes it readable, which ends loop so the join returns.
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

// The lookups run before the lock is taken, so the mutex is never held across netlink I/O. These
// paths are the baseline for later comparisons.
void PathMonitor::follow(std::vector<IpAddress> destinations, int ignoredInterface)
{
    std::vector<std::optional<NetworkPath>> paths;
    for (const auto& destination : destinations)
        paths.push_back(options_.lookup(destination));
    std::lock_guard lock(mutex_);
    destinations_ = std::move(destinations);
    paths_ = std::move(paths);
    ignoredInterface_ = ignoredInterface;
}

bool PathMonitor::concernsOtherInterfaces(const char* buffer, std::size_t size) const
{
    std::lock_guard lock(mutex_);
    // Before follow, or with no destinations, no event is relevant.
    if (destinations_.empty())
        return false;
    bool concerns = false;
    forEachNetlinkMessage(buffer, size, [&](const nlmsghdr* message) {
        const int index = interfaceOf(message);
        // An event naming no interface (0) counts as relevant. The walk stops at the first
        // relevant message.
        concerns = index == 0 || index != ignoredInterface_;
        return !concerns;
    });
    return concerns;
}

void PathMonitor::lookAgain()
{
    // The destinations are copied under the lock and looked up outside it, as in follow.
    std::vector<IpAddress> destinations;
    {
        std::lock_guard lock(mutex_);
        destinations = destinations_;
    }
    std::vector<std::optional<NetworkPath>> now;
    for (const auto& destination : destinations)
        now.push_back(options_.lookup(destination));
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // A size mismatch means follow ran during the lookups; this round is dropped. That stays
        // safe because now and paths_ must have equal length.
        if (destinations_.size() != now.size())
            return; // followed something else meanwhile
        for (std::size_t i = 0; i < now.size(); ++i) {
            // Without a route nothing can be sent anyway: wait for one, and
            // compare that with the path the sockets last had.
            if (!now[i] || now[i] == paths_[i])
                continue;
            changed = true;
            paths_[i] = now[i];
        }
    }
    if (changed && options_.onPathChange)
        options_.onPathChange();
}

void PathMonitor::loop()
{
    std::optional<Clock::time_point> burstStart;
    std::optional<Clock::time_point> due;
    for (;;) {
        int timeout = -1;
        if (due) {
            // Rounding up keeps poll from waking just before the deadline and spinning with
            // timeout 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {netlink_.get(), POLLIN, 0}};
        // nfds is 1 when there is no netlink socket, so only the eventfd is polled.
        const int ready = ::poll(fds, netlink_ ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        // Any event on the eventfd, including an error, ends the thread.
        if (ready > 0 && fds[0].revents)
            return;
        bool relevant = false;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            alignas(nlmsghdr) char buffer[16384];
            // The socket is nonblocking, so this drains every queued batch and stops at EAGAIN or
            // another error.
            for (;;) {
                const ssize_t got = ::recv(netlink_.get(), buffer, sizeof buffer, 0);
                if (got > 0) {
                    relevant = relevant || concernsOtherInterfaces(buffer, static_cast<std::size_t>(got));
                    continue;
                }
                // An overrun lost events: look anyway.
                if (got < 0 && errno == ENOBUFS) {
                    relevant = true;
                    continue;
                }
                break;
            }
        }
        const auto now = Clock::now();
        if (relevant) {
            if (!burstStart)
                burstStart = now;
            // With settle 100 ms and longest 400 ms, events at 0, 50, 120, 250 and 380 ms move due
            // to 100, 150, 220, 350 and then min(480, 400) = 400. The look happens at 400 ms.
            due = std::min(now + options_.settle, *burstStart + options_.longest);
        }
        if (due && *due <= now) {
            // The burst is cleared before the look, so events arriving during it start a new
            // burst.
            burstStart.reset();
            due.reset();
            lookAgain();
        }
    }
}

} // namespace kelvo::adapter
