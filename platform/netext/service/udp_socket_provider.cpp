/*
 * Answers the extension's requests for UDP sockets that carry the tunnel routing mark, on a
 * background thread that waits on the request channel and an eventfd. Each packet is decoded as
 * one request; unreadable ones get no answer, any passed descriptors are closed, and only the
 * launched extension's pid gets a socket, anyone else EPERM. The owner's callback runs before each
 * socket is made, and the destructor signals the eventfd and joins the thread.
 */
#include "platform/netext/service/udp_socket_provider.h"

#include "engine/io/socket_source.h"
#include "platform/netext/common/tunnel_routing_mark.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace kelvo::netext {

namespace {

constexpr int kDefaultUnprivilegedPort = 1024;

// The kernel's setting is read on every request; if it cannot be read or parsed, 1024 is used.
int firstUnprivilegedPort()
{
    std::ifstream file("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    int port = kDefaultUnprivilegedPort;
    if (!(file >> port))
        port = kDefaultUnprivilegedPort;
    return port;
}

} // namespace

std::variant<UniqueFd, int> makeMarkedUdpSocket(const UdpSocketRequest& request)
{
    // Port 0 asks for any port. Example: with a threshold of 1024, port 53 gets EACCES while 0 or
    // 5000 proceed.
    if (request.port != 0 && request.port < firstUnprivilegedPort())
        return EACCES;
    int error = 0;
    io::UniqueFd socket =
        io::LocalSocketSource(kTunnelRoutingMark).openUdp(request.family, request.port, request.share, error);
    // openUdp reports a negative errno, returned here as a positive one; without a usable error,
    // EIO.
    if (!socket)
        return error < 0 ? -error : EIO;
    return UniqueFd(socket.release());
}

UdpSocketProvider::UdpSocketProvider(UniqueFd channel, pid_t extension, std::function<void()> beforeServing)
    : channel_(std::move(channel)), wake_(::eventfd(0, EFD_CLOEXEC)), extension_(extension),
      beforeServing_(std::move(beforeServing))
{
    // SO_PASSCRED makes the kernel attach the sender's credentials to every packet, which answer()
    // compares with the extension's pid.
    const int one = 1;
    ::setsockopt(channel_.get(), SOL_SOCKET, SO_PASSCRED, &one, sizeof one);
    thread_ = std::thread([this] { serve(); });
}

UdpSocketProvider::~UdpSocketProvider()
{
    // The eventfd write wakes the thread's poll, which returns, so join() does not hang.
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

void UdpSocketProvider::serve()
{
    for (;;) {
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {channel_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any wake event, or an error on the channel, ends the thread.
        if (fds[0].revents || (fds[1].revents & (POLLERR | POLLNVAL)))
            return;
        if (fds[1].revents & POLLIN)
            answer();
        else if (fds[1].revents & POLLHUP)
            return; // the extension is gone
    }
}

void UdpSocketProvider::answer()
{
    // The spare byte means an over-long packet cannot arrive at exactly the request size.
    std::uint8_t bytes[kUdpSocketRequestSize + 1];
    iovec iov{bytes, sizeof bytes};
    // Room for the credentials and up to eight passed descriptors, which arrive close-on-exec.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * 8)];
    msghdr message{};
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(channel_.get(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got <= 0)
        return;
    pid_t sender = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET)
            continue;
        if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
            ucred credentials;
            std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
            sender = credentials.pid;
        } else if (c->cmsg_type == SCM_RIGHTS) {
            // Nothing is taken from the other side.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                ::close(fd);
            }
        }
    }
    const auto request = (message.msg_flags & MSG_TRUNC) == 0
                             ? decodeUdpSocketRequest(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(got)))
                             : std::nullopt;
    if (!request)
        return; // not a question: no answer
    // A missing credential leaves sender at -1, which never matches the extension's pid.
    if (sender != extension_) {
        sendUdpSocketReply(channel_.get(), request->sequence, EPERM, -1);
        return;
    }
    if (beforeServing_)
        beforeServing_();
    auto made = makeMarkedUdpSocket(*request);
    if (auto* socket = std::get_if<UniqueFd>(&made))
        sendUdpSocketReply(channel_.get(), request->sequence, 0, socket->get());
    else
        sendUdpSocketReply(channel_.get(), request->sequence, std::get<int>(made), -1);
}

} // namespace kelvo::netext
