/*
 * Creates the engine's UDP sockets in this process: non-blocking, close-on-exec, with enlarged
 * buffers, an optional routing mark, and a wildcard bind. Failures come back as a negative errno
 * in the error argument, which is left untouched on success.
 */
#include "engine/io/socket_source.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kelvo::io {

namespace {

// 7 MiB, that is 7,340,032 bytes, for each direction.
constexpr int kSocketBufferBytes = 7 << 20;

void growBuffers(int fd)
{
    // The forced variants pass rmem_max/wmem_max when we hold CAP_NET_ADMIN.
    int size = kSocketBufferBytes;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

} // namespace

void setAddressSharing(int fd, bool on)
{
    const int value = on ? 1 : 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value);
}

UniqueFd LocalSocketSource::openUdp(int family, uint16_t port, bool share, int& error)
{
    if (family != AF_INET && family != AF_INET6) {
        error = -EAFNOSUPPORT;
        return {};
    }
    // When socket() fails, fd is invalid and errno is read right away.
    UniqueFd fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP));
    if (!fd) {
        error = -errno;
        return {};
    }
    growBuffers(fd.get());
    // Failing to set a requested mark fails the whole open rather than leaving the socket
    // unmarked.
    if (mark_ != 0 && ::setsockopt(fd.get(), SOL_SOCKET, SO_MARK, &mark_, sizeof mark_) != 0) {
        error = -errno;
        return {};
    }
    if (share)
        setAddressSharing(fd.get(), true);
    int rc;
    if (family == AF_INET6) {
        const int one = 1;
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_any;
        rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) {
        error = -errno;
        return {};
    }
    if (share)
        setAddressSharing(fd.get(), false);
    return fd;
}

} // namespace kelvo::io
