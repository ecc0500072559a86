/*
 * Merges the three ways the runner can be told to end into one blocking wait. start opens a
 * signalfd for the blocked ending signals, an inotify watch on the socket's folder and a netlink
 * socket subscribed to link events, then records the interface index. wait polls all three. When
 * one is readable, the matching helper drains that non-blocking descriptor and reports whether any
 * event concerns this socket file or this interface. A signal is checked first, so it wins when
 * several sources are ready at once.
 */
#include "engine/runner/end_watch.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvo::runner {
namespace {

constexpr size_t kEventBufferBytes = 8192;

} // namespace

sigset_t EndWatch::endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void EndWatch::blockEndingSignals()
{
    const sigset_t set = endingSignals();
    // The mask applies to the calling thread and is inherited by threads it starts later, hence
    // the need to call it before any thread exists.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int EndWatch::start(const std::string& socketPath, const std::string& interfaceName)
{
    const sigset_t set = endingSignals();
    // signalfd only receives signals that are blocked; an unblocked SIGTERM would still take its
    // default action and end the process.
    signals_.reset(::signalfd(-1, &set, SFD_CLOEXEC));
    if (!signals_)
        return -errno;

    const size_t slash = socketPath.rfind('/');
    // For "/var/run/wireguard/wg0.sock" the folder is "/var/run/wireguard" and the file
    // "wg0.sock"; a bare file name watches ".".
    const std::string folder = slash == std::string::npos ? "." : socketPath.substr(0, slash);
    socketFile_ = slash == std::string::npos ? socketPath : socketPath.substr(slash + 1);
    fileEvents_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!fileEvents_)
        return -errno;
    // The folder is watched because deleting or renaming a name is reported on its folder. The
    // self events cover the folder itself being removed or moved.
    if (::inotify_add_watch(fileEvents_.get(), folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF) < 0)
        return -errno;

    linkEvents_.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!linkEvents_)
        return -errno;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // RTMGRP_LINK delivers link creation, change and deletion messages; only deletions are acted
    // on.
    local.nl_groups = RTMGRP_LINK;
    if (::bind(linkEvents_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return -errno;
    // Looked up after subscribing, so a deletion in between is still seen.
    interfaceIndex_ = static_cast<int>(::if_nametoindex(interfaceName.c_str()));
    if (interfaceIndex_ == 0)
        return -ENODEV;
    return 0;
}

bool EndWatch::socketEventSeen()
{
    alignas(inotify_event) char buffer[kEventBufferBytes];
    bool seen = false;
    for (;;) {
        // The descriptor is non-blocking, so the loop drains every queued event and ends when read
        // fails with nothing left.
        const ssize_t n = ::read(fileEvents_.get(), buffer, sizeof buffer);
        if (n <= 0)
            return seen;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A queue overflow means events were lost, so it counts as a removal rather than risk
            // missing one.
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW))
                seen = true;
            else if (event->len > 0 && socketFile_ == event->name)
                seen = true;
            // Each record is a fixed header followed by len bytes of padded name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

bool EndWatch::interfaceDeletionSeen()
{
    alignas(nlmsghdr) char buffer[kEventBufferBytes];
    bool seen = false;
    for (;;) {
        const ssize_t n = ::recv(linkEvents_.get(), buffer, sizeof buffer, 0);
        // ENOBUFS means the socket's receive buffer overflowed. The loop then keeps reading
        // whatever is still queued.
        if (n < 0 && errno == ENOBUFS) {
            // Events were lost: ask the kernel directly.
            char name[IF_NAMESIZE];
            if (::if_indextoname(static_cast<unsigned>(interfaceIndex_), name) == nullptr)
                seen = true;
            continue;
        }
        if (n <= 0)
            return seen;
        const auto size = static_cast<std::size_t>(n);
        for (std::size_t at = 0; at + sizeof(nlmsghdr) <= size;) {
            const auto* message = reinterpret_cast<const nlmsghdr*>(buffer + at);
            // A length smaller than a header, or one running past the received bytes, stops
            // parsing the rest of this datagram.
            if (message->nlmsg_len < sizeof(nlmsghdr) || at + message->nlmsg_len > size)
                break;
            if (message->nlmsg_type == RTM_DELLINK && message->nlmsg_len >= NLMSG_LENGTH(sizeof(ifinfomsg))) {
                const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
                if (info->ifi_index == interfaceIndex_)
                    seen = true;
            }
            at += NLMSG_ALIGN(message->nlmsg_len);
        }
    }
}

EndReason EndWatch::wait()
{
    for (;;) {
        pollfd watched[3] = {
            {signals_.get(), POLLIN, 0}, {fileEvents_.get(), POLLIN, 0}, {linkEvents_.get(), POLLIN, 0}};
        if (::poll(watched, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return EndReason::watchFailed;
        }
        if (watched[0].revents & POLLIN)
            return EndReason::signal;
        if ((watched[1].revents & POLLIN) && socketEventSeen())
            return EndReason::socketRemoved;
        if ((watched[2].revents & POLLIN) && interfaceDeletionSeen())
            return EndReason::interfaceDeleted;
        // Reached only when no readable source reported an ending event; an error or an invalid
        // descriptor on any source ends the wait.
        for (const auto& entry : watched) {
            if (entry.revents & (POLLERR | POLLNVAL))
                return EndReason::watchFailed;
        }
    }
}

} // namespace kelvo::runner
