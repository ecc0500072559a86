/*
 * Reads one non-blocking batch of up to kBatch datagrams into fixed kMergedBytes buffers. Each
 * usable datagram is recorded as a range, with the segment size taken from its UDP_GRO control
 * message, and handOut splits those ranges into the caller's slots. count_ and next_ are shared
 * between the two. A new batch is read only once next_ has reached count_, so records still being
 * handed out are never overwritten.
 */
#include "engine/io/udp_coalesced_receive.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/udp.h>

namespace kelvo::io {

int CoalescedReceiver::receive(const UdpCalls& calls, int fd, std::span<Datagram> out)
{
    if (out.empty())
        return 0;
    if (holding())
        return static_cast<int>(handOut(out));
    if (!buffers_)
        buffers_ = std::make_unique<std::byte[]>(kBatch * kMergedBytes);
    mmsghdr msgs[kBatch];
    iovec iovs[kBatch];
    sockaddr_storage addrs[kBatch];
    // Each message has room for exactly one control message carrying an int.
    alignas(cmsghdr) char control[kBatch][CMSG_SPACE(sizeof(int))];
    for (;;) {
        for (size_t i = 0; i < kBatch; ++i) {
            iovs[i] = {buffers_.get() + i * kMergedBytes, kMergedBytes};
            msgs[i] = {};
            auto& header = msgs[i].msg_hdr;
            header.msg_iov = &iovs[i];
            header.msg_iovlen = 1;
            header.msg_name = &addrs[i];
            header.msg_namelen = sizeof addrs[i];
            header.msg_control = control[i];
            header.msg_controllen = sizeof control[i];
        }
        const int got = calls.recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? -EAGAIN : -errno;
        if (got == 0)
            return -EAGAIN;
        count_ = 0;
        next_ = 0;
        for (int i = 0; i < got; ++i) {
            auto& header = msgs[i].msg_hdr;
            auto from = Endpoint::fromSockaddr(reinterpret_cast<sockaddr*>(&addrs[i]), header.msg_namelen);
            if (!from || (header.msg_flags & MSG_TRUNC) || msgs[i].msg_len == 0)
                continue;
            size_t segment = msgs[i].msg_len;
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
                if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                    int size = 0;
                    std::memcpy(&size, CMSG_DATA(c), sizeof size);
                    // A size that is missing, not positive, or not below the datagram length
                    // leaves the datagram as one segment. 3000 bytes with size 1200 split into
                    // 1200, 1200 and 600.
                    if (size > 0 && size_t(size) < segment)
                        segment = size_t(size);
                }
            }
            const size_t base = size_t(i) * kMergedBytes;
            merged_[count_++] = {base, base + msgs[i].msg_len, segment, *from};
        }
        // Everything in this batch may have been unusable: read on.
        if (const size_t filled = handOut(out); filled > 0)
            return static_cast<int>(filled);
    }
}

size_t CoalescedReceiver::handOut(std::span<Datagram> out)
{
    size_t filled = 0;
    // Stops when the slots run out; the remaining segments stay held for the next call.
    while (filled < out.size() && next_ < count_) {
        Merged& m = merged_[next_];
        const size_t size = std::min(m.segment, m.end - m.offset);
        Datagram& slot = out[filled];
        // A segment wider than a slot cannot be a packet we would accept.
        if (size <= slot.capacity) {
            std::memcpy(slot.data, buffers_.get() + m.offset, size);
            slot.size = size;
            slot.endpoint = m.from;
            ++filled;
        }
        // The offset advances even for a skipped segment, so an oversized one is dropped and its
        // slot is offered to the next segment.
        m.offset += size;
        if (m.offset >= m.end)
            ++next_;
    }
    return filled;
}

} // namespace kelvo::io
