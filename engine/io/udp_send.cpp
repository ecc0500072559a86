/*
 * Sends datagrams to one endpoint over sendmmsg. sendPlain gives each packet its own message, up
 * to 128 per call, while sendSegmented packs runs of packets into UDP_SEGMENT messages, up to 16
 * per call. Both finish through sendAll, which resubmits until every message is taken. When a
 * segmented send fails, sent tells the caller where to resume, and segmentationRefused says
 * whether the error means the kernel will not segment.
 */
#include "engine/io/udp_send.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>

namespace kelvo::io {
namespace {

constexpr size_t kMaxBatch = 128;
constexpr size_t kMaxMessages = 16;
constexpr size_t kMaxSegments = 64;
constexpr size_t kMaxSegmentedBytes = 65000;
constexpr int kFullBufferWaitMs = 100;

// sendmmsg until every message left: how many did, and 0 or a negative errno.
int sendAll(const UdpCalls& calls, int fd, mmsghdr* messages, size_t count, size_t& done)
{
    // sendmmsg may take fewer messages than offered; done counts them, and each retry starts at
    // the first message not taken.
    done = 0;
    while (done < count) {
        const int sent = calls.sendmmsg(fd, messages + done, static_cast<unsigned>(count - done), 0);
        if (sent >= 0) {
            done += static_cast<size_t>(sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A full send buffer waits at most 100 ms for room, and the loop retries whatever poll
            // reports.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, kFullBufferWaitMs);
            continue;
        }
        return -errno;
    }
    return 0;
}

void address(msghdr& header, const Endpoint& to)
{
    header.msg_name = const_cast<sockaddr*>(to.sockaddrPtr());
    header.msg_namelen = to.sockaddrLen();
}

} // namespace

bool segmentationRefused(int error)
{
    return error == -EIO || error == -EINVAL || error == -EMSGSIZE || error == -ENOPROTOOPT;
}

int sendPlain(const UdpCalls& calls, int fd, const Endpoint& to, std::span<const Datagram> packets)
{
    for (size_t done = 0; done < packets.size();) {
        const size_t n = std::min(packets.size() - done, kMaxBatch);
        mmsghdr msgs[kMaxBatch];
        iovec iovs[kMaxBatch];
        for (size_t i = 0; i < n; ++i) {
            iovs[i] = {packets[done + i].data, packets[done + i].size};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iovs[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            address(msgs[i].msg_hdr, to);
        }
        size_t sent = 0;
        if (const int rc = sendAll(calls, fd, msgs, n, sent); rc < 0)
            return rc;
        done += n;
    }
    return 0;
}

int sendSegmented(const UdpCalls& calls, int fd, const Endpoint& to, std::span<const Datagram> packets, size_t& sent)
{
    sent = 0;
    while (sent < packets.size()) {
        mmsghdr msgs[kMaxMessages];
        iovec iovs[kMaxMessages][kMaxSegments];
        // firstOf[k] is the index of the first packet in message k. The entry after the last
        // message lets firstOf[done] be read even when every message went.
        size_t firstOf[kMaxMessages + 1];
        alignas(cmsghdr) char control[kMaxMessages][CMSG_SPACE(sizeof(uint16_t))];
        size_t messages = 0;
        size_t next = sent;
        while (next < packets.size() && messages < kMaxMessages) {
            const size_t segment = packets[next].size;
            size_t count = 0;
            size_t bytes = 0;
            while (next + count < packets.size() && count < kMaxSegments) {
                const size_t len = packets[next + count].size;
                // A run keeps packets of the first one's size. A shorter packet joins as the run's
                // last, while a longer one, or one that would pass 65000 bytes, starts the next
                // message. Sizes 1200, 1200, 800, 1200 give one message of 1200+1200+800 and one
                // of 1200.
                if (len > segment || bytes + len > kMaxSegmentedBytes)
                    break;
                iovs[messages][count] = {packets[next + count].data, len};
                bytes += len;
                ++count;
                if (len < segment)
                    break;
            }
            msgs[messages] = {};
            auto& header = msgs[messages].msg_hdr;
            header.msg_iov = iovs[messages];
            header.msg_iovlen = count;
            address(header, to);
            // A single packet goes as an ordinary datagram, without a segment size.
            if (count > 1) {
                header.msg_control = control[messages];
                header.msg_controllen = sizeof control[messages];
                cmsghdr* c = CMSG_FIRSTHDR(&header);
                c->cmsg_level = SOL_UDP;
                c->cmsg_type = UDP_SEGMENT;
                c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
                const auto size16 = static_cast<uint16_t>(segment);
                std::memcpy(CMSG_DATA(c), &size16, sizeof size16);
            }
            firstOf[messages] = next;
            next += count;
            ++messages;
        }
        firstOf[messages] = next;
        size_t done = 0;
        const int rc = sendAll(calls, fd, msgs, messages, done);
        // On failure, sent points at the first packet of the first message not taken.
        sent = firstOf[done];
        if (rc < 0)
            return rc;
    }
    return 0;
}

} // namespace kelvo::io
