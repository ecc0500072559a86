#include "engine/io/tun_device.h"
#include "engine/io/tun_coalesce.h"
#include "engine/io/tun_offload.h"

#include <cerrno>
#include <cstring>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <poll.h>
#include <fcntl.h>

namespace kelvo::io {
namespace {

constexpr size_t kMaxOffloadedPacket = 65535 + kVirtioHeaderSize;
constexpr int kWriteAttempts = 20;
constexpr int kWriteWaitMs = 50;

int interfaceMtu(const std::string& name)
{
    UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock)
        return -1;
    ifreq req{};
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(sock.get(), SIOCGIFMTU, &req) != 0)
        return -1;
    return req.ifr_mtu;
}

} // namespace

TunDevice::TunDevice(UniqueFd fd) : fd_(std::move(fd)) {}
TunDevice::~TunDevice() = default;

std::unique_ptr<TunDevice> TunDevice::fromDescriptor(UniqueFd fd, int& error)
{
    if (!fd || ::fcntl(fd.get(), F_GETFD) < 0) {
        error = -EBADF;
        return nullptr;
    }
    // Reads wait in poll() beside the close waker, never in read() itself.
    if (const int rc = setNonBlocking(fd.get()); rc < 0) {
        error = rc;
        return nullptr;
    }
    std::unique_ptr<TunDevice> tun(new TunDevice(std::move(fd)));
    // A descriptor that is no TUN (a socket pair in tests) carries plain
    // packets and keeps the default MTU.
    ifreq req{};
    if (::ioctl(tun->fd_.get(), TUNGETIFF, &req) == 0) {
        tun->name_ = req.ifr_name;
        tun->vnetHeader_ = (req.ifr_flags & IFF_VNET_HDR) != 0;
        const int mtu = interfaceMtu(tun->name_);
        if (mtu > 0)
            tun->mtu_ = mtu;
    }
    if (tun->vnetHeader_) {
        int size = 0;
        if (::ioctl(tun->fd_.get(), TUNGETVNETHDRSZ, &size) == 0 && size != int(kVirtioHeaderSize)) {
            size = kVirtioHeaderSize;
            ::ioctl(tun->fd_.get(), TUNSETVNETHDRSZ, &size);
        }
        tun->scratch_ = std::make_unique<std::byte[]>(kMaxOffloadedPacket);
    }
    error = 0;
    return tun;
}

int TunDevice::readOne(std::byte* data, size_t capacity, std::span<PacketSlot> out, size_t& filled)
{
    const ssize_t n = ::read(fd_.get(), data, capacity);
    if (n < 0)
        return -errno;
    if (!vnetHeader_) {
        out[filled].size = static_cast<size_t>(n);
        ++filled;
        return 0;
    }
    if (size_t(n) < kVirtioHeaderSize)
        return 0;
    std::span<std::byte> all(data, size_t(n));
    // A packet that cannot be expanded is dropped; the reader goes on.
    expandOffloadedPacket(all.first(kVirtioHeaderSize), all.subspan(kVirtioHeaderSize), out, filled);
    return 0;
}

int TunDevice::read(std::span<PacketSlot> out)
{
    if (out.empty())
        return 0;
    size_t filled = 0;
    for (;;) {
        while (filled < out.size()) {
            // Offloaded reads may carry many segments: read into scratch space
            // and expand only while the remaining slots can hold a full one.
            std::byte* target = vnetHeader_ ? scratch_.get() : out[filled].data;
            const size_t capacity = vnetHeader_ ? kMaxOffloadedPacket : out[filled].capacity;
            if (vnetHeader_ && out.size() - filled < 64 && filled > 0)
                break;
            const int rc = readOne(target, capacity, out, filled);
            if (rc == -EINTR)
                continue;
            if (rc == -EAGAIN || rc == -EWOULDBLOCK)
                break;
            if (rc < 0)
                return filled > 0 ? int(filled) : rc;
        }
        if (filled > 0)
            return int(filled);
        if (!waitReadable(fd_.get(), waker_))
            return -ECANCELED;
    }
}

int TunDevice::writeVector(const iovec* iov, int count)
{
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (::writev(fd_.get(), iov, count) >= 0)
            return 0;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The reader is behind: give it a moment rather than drop at
            // once, unless the device is closing.
            pollfd w[2] = {{fd_.get(), POLLOUT, 0}, {waker_.fd(), POLLIN, 0}};
            ::poll(w, 2, kWriteWaitMs);
            if (w[1].revents & POLLIN)
                return -ECANCELED;
            continue;
        }
        if (errno != EINTR)
            return -errno;
    }
    return -EAGAIN;
}

int TunDevice::writeOne(const PacketSlot& p)
{
    static const std::byte kPlainHeader[kVirtioHeaderSize] = {};
    iovec iov[2] = {{const_cast<std::byte*>(kPlainHeader), kVirtioHeaderSize}, {p.data, p.size}};
    const int rc = vnetHeader_ ? writeVector(iov, 2) : writeVector(iov + 1, 1);
    // The kernel refused this packet, or the reader stayed behind: this one
    // is dropped, the others may pass.
    return rc == -EINVAL || rc == -EMSGSIZE || rc == -EAGAIN ? 0 : rc;
}

// One write for a run of segments: the virtio header, the merged headers,
// then each segment's payload where it lies.
int TunDevice::writeRun(std::span<const PacketSlot> packets, const CoalescedRun& run)
{
    VirtioHeader virtio{};
    std::byte header[kMaxMergedHeader];
    buildCoalescedHeader(packets[0], run, virtio, header);
    iovec iov[2 + kMaxCoalescedSegments];
    iov[0] = {&virtio, kVirtioHeaderSize};
    iov[1] = {header, run.headerLength};
    for (size_t i = 0; i < packets.size(); ++i)
        iov[2 + i] = {packets[i].data + run.headerLength, packets[i].size - run.headerLength};
    const int rc = writeVector(iov, int(2 + packets.size()));
    if (rc == -EAGAIN)
        return 0; // dropped, as a single packet would be
    if (rc != -EINVAL && rc != -EMSGSIZE)
        return rc;
    // A kernel that refuses the merged packet still takes the segments.
    for (const auto& p : packets) {
        if (const int one = writeOne(p); one < 0)
            return one;
    }
    return 0;
}

int TunDevice::write(std::span<const PacketSlot> packets)
{
    size_t next = 0;
    while (next < packets.size()) {
        const CoalescedRun run = vnetHeader_ ? findCoalescedRun(packets.subspan(next)) : CoalescedRun{.count = 1};
        const int rc = run.count > 1 ? writeRun(packets.subspan(next, run.count), run) : writeOne(packets[next]);
        if (rc < 0)
            return rc;
        next += run.count;
    }
    return 0;
}

void TunDevice::close() { waker_.wake(); }

} // namespace kelvo::io
