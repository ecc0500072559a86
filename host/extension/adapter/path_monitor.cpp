#include "host/extension/adapter/path_monitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace kelvo::adapter {

PathMonitor::PathMonitor(std::function<void()> onChange) : onChange_(std::move(onChange))
{
    netlink_.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (netlink_ && ::bind(netlink_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        netlink_.reset();
    wake_.reset(::eventfd(0, EFD_CLOEXEC));
    thread_ = std::thread([this] { loop(); });
}

PathMonitor::~PathMonitor()
{
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

void PathMonitor::loop()
{
    for (;;) {
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {netlink_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        if (!(fds[1].revents & POLLIN))
            continue;
        char buffer[8192];
        bool changed = false;
        while (::recv(netlink_.get(), buffer, sizeof buffer, 0) > 0)
            changed = true;
        if (changed)
            onChange_();
    }
}

} // namespace kelvo::adapter
