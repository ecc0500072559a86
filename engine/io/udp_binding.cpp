#include "engine/io/udp_binding.h"

#include "engine/io/socket_source.h"
#include "engine/io/udp_send.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

namespace kelvo::io {
namespace {

constexpr size_t kMaxBatch = 128;

uint16_t boundPort(int fd)
{
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len) != 0)
        return 0;
    if (s.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
}

} // namespace

UdpBinding::UdpBinding(UdpOffloads offloads, std::shared_ptr<SocketSource> source, const UdpCalls& calls)
    : source_(source ? std::move(source) : std::make_shared<LocalSocketSource>()), calls_(calls),
      coalescingWanted_(offloads.coalescing), gsoUsable_(offloads.segmentation)
{
}

UniqueFd UdpBinding::openSocket(int family, uint16_t port, uint32_t fwmark, bool share, int& error)
{
    UniqueFd fd = source_->openUdp(family, port, share, error);
    // A mark asked for through the configuration; given sockets carry theirs.
    if (fd && fwmark != 0)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_MARK, &fwmark, sizeof fwmark);
    if (fd) {
        const int one = 1;
        const bool merged =
            coalescingWanted_ && calls_.setsockopt(fd.get(), SOL_UDP, UDP_GRO, &one, sizeof one) == 0;
        coalescing_[family == AF_INET6 ? 1 : 0].store(merged, std::memory_order_relaxed);
    }
    return fd;
}

bool UdpBinding::coalescing(size_t path) const noexcept
{
    return path < 2 && coalescing_[path].load(std::memory_order_relaxed);
}

UdpBinding::~UdpBinding()
{
    close();
    std::lock_guard retiredLock(retiredMutex_);
    dropRetiredLocked();
}

int UdpBinding::open(uint16_t port)
{
    uint16_t current = 0;
    uint32_t fwmark = 0;
    {
        std::shared_lock lock(mutex_);
        if (v4_ || v6_)
            current = v4_ ? boundPort(v4_.get()) : boundPort(v6_.get());
        fwmark = fwmark_;
    }
    if (current != 0 && port != current) {
        // Moving to another port: the new sockets are bound before the old
        // ones close, so a port that cannot be had changes nothing.
        UniqueFd four, six;
        const int bound = bindPair(port, fwmark, false, four, six);
        if (bound < 0)
            return bound;
        replacing_ = true;
        waker_.wake(); // receivers leave the old sockets and come back
        std::unique_lock lock(mutex_);
        v4_ = std::move(four);
        v6_ = std::move(six);
        waker_.reset();
        replacing_ = false;
        return bound;
    }
    std::unique_lock lock(mutex_);
    retireLocked();
    waker_.reset();
    std::lock_guard retiredLock(retiredMutex_);
    // A rebind: the new sockets bind beside the retiring ones, so the port
    // never falls free and what those still hold is handed out first.
    const bool rebinding = port != 0 && port == retiredPort_;
    for (auto& fd : retired_) {
        if (fd && rebinding)
            setAddressSharing(fd.get(), true);
    }
    UniqueFd four, six;
    int bound = bindPair(port, fwmark_, rebinding, four, six);
    // Someone else took the port in the meantime: a new one beats no tunnel.
    if (rebinding && bound == -EADDRINUSE)
        bound = bindPair(0, fwmark_, false, four, six);
    for (auto& fd : retired_) {
        if (fd)
            setAddressSharing(fd.get(), false);
    }
    if (bound < 0)
        return bound; // the retired sockets keep the old port, to be had again
    v4_ = std::move(four);
    v6_ = std::move(six);
    if (bound != retiredPort_)
        dropRetiredLocked();
    return bound;
}

int UdpBinding::bindPair(uint16_t port, uint32_t fwmark, bool share, UniqueFd& v4, UniqueFd& v6)
{
    int error = 0;
    // With port 0 the IPv4 socket picks the port and IPv6 takes the same one;
    // a rare clash with another IPv6 user is retried with a fresh pick.
    for (int attempt = 0; attempt < 10; ++attempt) {
        UniqueFd four = openSocket(AF_INET, port, fwmark, share, error);
        if (!four && error != -EAFNOSUPPORT)
            return error;
        const uint16_t chosen = four ? boundPort(four.get()) : port;
        UniqueFd six = openSocket(AF_INET6, chosen, fwmark, share, error);
        if (!six && error == -EADDRINUSE && port == 0 && four)
            continue;
        if (!six && error != -EAFNOSUPPORT && four)
            return error;
        if (!four && !six)
            return error;
        v4 = std::move(four);
        v6 = std::move(six);
        return v4 ? boundPort(v4.get()) : boundPort(v6.get());
    }
    return -EADDRINUSE;
}

void UdpBinding::close()
{
    waker_.wake();
    std::unique_lock lock(mutex_);
    retireLocked();
}

void UdpBinding::retireLocked()
{
    if (!v4_ && !v6_)
        return;
    std::lock_guard retiredLock(retiredMutex_);
    retiredPort_ = v4_ ? boundPort(v4_.get()) : boundPort(v6_.get());
    retired_[0] = std::move(v4_);
    retired_[1] = std::move(v6_);
}

void UdpBinding::dropRetiredLocked()
{
    retired_[0].reset();
    retired_[1].reset();
    retiredPort_ = 0;
}

int UdpBinding::setFwmark(uint32_t mark)
{
    // Shared: receivers hold the lock while they wait, and the descriptors
    // stay as they are while it is held.
    std::shared_lock lock(mutex_);
    for (int fd : {v4_.get(), v6_.get()}) {
        if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) != 0)
            return -errno;
    }
    fwmark_ = mark;
    return 0;
}

size_t UdpBinding::receivePaths() const { return 2; }

int UdpBinding::receive(size_t path, std::span<Datagram> out)
{
    std::shared_lock lock(mutex_);
    const int fd = path == 0 ? v4_.get() : v6_.get();
    if (fd < 0) {
        // This family is not available; park until the binding closes.
        lock.unlock();
        pollfd p{waker_.fd(), POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        return replacing_ ? -EAGAIN : -ECANCELED;
    }
    // Segments held from a merged datagram go first, whichever socket it came from.
    if (coalesced_[path].holding())
        return coalesced_[path].receive(calls_, fd, out);
    if (const int handedOver = receiveRetired(path, out); handedOver > 0)
        return handedOver;
    for (;;) {
        const int got = receiveFrom(path, fd, out);
        if (got != -EAGAIN)
            return got;
        if (!waitReadable(fd, waker_))
            return replacing_ ? -EAGAIN : -ECANCELED;
    }
}

// What reached the sockets of before a rebind is still for us: hand it out
// first, then let those sockets go.
int UdpBinding::receiveRetired(size_t path, std::span<Datagram> out)
{
    std::lock_guard retiredLock(retiredMutex_);
    UniqueFd& fd = retired_[path < 2 ? path : 1];
    if (!fd)
        return 0;
    const int got = receiveFrom(path, fd.get(), out);
    if (got > 0)
        return got;
    fd.reset();
    return 0;
}

int UdpBinding::receiveFrom(size_t path, int fd, std::span<Datagram> out)
{
    // A socket that may merge is read through big buffers; the others
    // straight into the caller's slots.
    return coalescing(path) ? coalesced_[path].receive(calls_, fd, out) : receiveNow(fd, out);
}

// One non-blocking batch: datagrams, or -EAGAIN when there are none.
int UdpBinding::receiveNow(int fd, std::span<Datagram> out) const
{
    const size_t n = std::min(out.size(), kMaxBatch);
    mmsghdr msgs[kMaxBatch];
    iovec iovs[kMaxBatch];
    sockaddr_storage addrs[kMaxBatch];
    for (;;) {
        for (size_t i = 0; i < n; ++i) {
            iovs[i] = {out[i].data, out[i].capacity};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iovs[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_name = &addrs[i];
            msgs[i].msg_hdr.msg_namelen = sizeof addrs[i];
        }
        const int got = calls_.recvmmsg(fd, msgs, static_cast<unsigned>(n), MSG_DONTWAIT, nullptr);
        if (got > 0) {
            int kept = 0;
            for (int i = 0; i < got; ++i) {
                auto ep = Endpoint::fromSockaddr(reinterpret_cast<sockaddr*>(&addrs[i]), msgs[i].msg_hdr.msg_namelen);
                if (!ep || (msgs[i].msg_hdr.msg_flags & MSG_TRUNC))
                    continue;
                if (kept != i)
                    std::swap(out[kept].data, out[i].data), std::swap(out[kept].capacity, out[i].capacity);
                out[kept].size = msgs[i].msg_len;
                out[kept].endpoint = *ep;
                ++kept;
            }
            if (kept > 0)
                return kept;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return -errno;
        return -EAGAIN;
    }
}

int UdpBinding::send(const Endpoint& to, std::span<const Datagram> packets)
{
    std::shared_lock lock(mutex_);
    const int fd = to.isV6() ? v6_.get() : v4_.get();
    if (fd < 0)
        return to.valid() ? -ENETUNREACH : -EDESTADDRREQ;
    if (packets.size() > 1 && segmenting()) {
        size_t sent = 0;
        const int rc = sendSegmented(calls_, fd, to, packets, sent);
        if (!segmentationRefused(rc))
            return rc;
        // The rest goes plain, now and from here on.
        gsoUsable_.store(false, std::memory_order_relaxed);
        packets = packets.subspan(sent);
    }
    return sendPlain(calls_, fd, to, packets);
}

} // namespace kelvo::io
