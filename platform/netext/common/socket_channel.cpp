/*
 * Encodes the fixed 12-byte UDP socket request and 8-byte reply that travel over a SOCK_SEQPACKET
 * channel, and runs both ends of the exchange. On the extension's side, UdpSocketClient sends a
 * request tagged with a fresh sequence number. It then polls for up to kAnswerWaitMs for a reply
 * whose first four bytes echo that number, and takes the socket from the reply's SCM_RIGHTS
 * control data. On the service's side, sendUdpSocketReply packs the sequence and error and passes
 * the socket on through sendWithDescriptor. Every multi-byte field is big-endian.
 */
#include "platform/netext/common/socket_channel.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace kelvo::netext {

namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kShareFlag = 1;
constexpr int kAnswerWaitMs = 3000;

// Writes big-endian, so 0x01020304 becomes the bytes 01 02 03 04; get32 reads them back the same
// way.
void put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint32_t get32(const std::uint8_t* at)
{
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) | at[3];
}

// Closes every descriptor a message brought along.
void closeAll(msghdr& message)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // The payload bytes past the header, divided by the size of an int, give one entry per
        // descriptor carried.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            ::close(fd);
        }
    }
}

} // namespace

std::array<std::uint8_t, kUdpSocketRequestSize> encodeUdpSocketRequest(const UdpSocketRequest& request)
{
    std::array<std::uint8_t, kUdpSocketRequestSize> bytes{};
    bytes[0] = kVersion;
    // Any family other than AF_INET6 is encoded as 4. Bytes 3, 6 and 7 stay zero, and the decoder
    // refuses a request where they are not.
    bytes[1] = request.family == AF_INET6 ? 6 : 4;
    bytes[2] = request.share ? kShareFlag : 0;
    // The port goes big-endian: 5353 (0x14E9) gives the bytes 0x14 and 0xE9.
    bytes[4] = static_cast<std::uint8_t>(request.port >> 8);
    bytes[5] = static_cast<std::uint8_t>(request.port);
    put32(bytes.data() + 8, request.sequence);
    return bytes;
}

std::optional<UdpSocketRequest> decodeUdpSocketRequest(std::span<const std::uint8_t> bytes)
{
    // Refuses a wrong length, an unknown version or family, any flag bit besides kShareFlag, and
    // nonzero reserved bytes. As a result, bytes decode only when encoding the result gives the
    // same bytes back.
    if (bytes.size() != kUdpSocketRequestSize || bytes[0] != kVersion || (bytes[1] != 4 && bytes[1] != 6)
        || (bytes[2] & ~kShareFlag) != 0 || bytes[3] != 0 || bytes[6] != 0 || bytes[7] != 0)
        return std::nullopt;
    UdpSocketRequest request;
    request.family = bytes[1] == 6 ? AF_INET6 : AF_INET;
    request.share = (bytes[2] & kShareFlag) != 0;
    request.port = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    request.sequence = get32(bytes.data() + 8);
    return request;
}

UniqueFd UdpSocketClient::request(int family, std::uint16_t port, bool share, int& error)
{
    // The lock is held through both the send and the wait, so only one question is ever
    // outstanding, and a reply with any other sequence must be stale.
    std::lock_guard lock(mutex_);
    const int channel = channel_.get();
    const std::uint32_t sequence = nextSequence_++;
    const auto bytes = encodeUdpSocketRequest({sequence, family, port, share});
    if (::send(channel, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        error = -errno;
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{channel, POLLIN, 0};
        // The time left is recomputed on each pass, so EINTR and stale replies never stretch the
        // total wait past the deadline. When no time is left, the call reports a timeout without
        // polling.
        const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            error = -ETIMEDOUT;
            return {};
        }
        // One byte larger than a reply, so that a longer message shows up as a wrong length
        // instead of fitting.
        std::uint8_t reply[kUdpSocketReplySize + 1];
        iovec iov{reply, sizeof reply};
        // Room for up to four descriptors, so a reply that carries extra ones can still be
        // received and all of them closed.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr message{};
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // MSG_DONTWAIT keeps a spurious wakeup from blocking past the deadline, and EAGAIN just
        // goes back to poll. MSG_CMSG_CLOEXEC marks the received descriptors close-on-exec.
        const ssize_t got = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            // A zero-byte read is reported as -ECONNRESET.
            error = got == 0 ? -ECONNRESET : -errno;
            return {};
        }
        // One descriptor exactly, with a whole answer to this question.
        int fd = -1;
        int descriptors = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                // Descriptors are counted across every SCM_RIGHTS block, but only the first one of
                // the last block is kept. This is why anything other than exactly one is refused
                // below.
                descriptors += static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
                std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
            }
        }
        const bool whole = got == static_cast<ssize_t>(kUdpSocketReplySize) && !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
        if (!whole || get32(reply) != sequence || descriptors > 1) {
            // Whatever the reason for refusing, the received descriptors are closed first, so none
            // stay open.
            closeAll(message);
            if (whole && get32(reply) != sequence)
                continue; // the late answer to a question given up on
            error = -EPROTO;
            return {};
        }
        const auto answer = static_cast<int>(get32(reply + 4));
        if (answer != 0 || descriptors != 1) {
            closeAll(message);
            // The service's positive errno is negated. A negative answer, or an answer of zero
            // without exactly one descriptor, becomes -EPROTO.
            error = answer > 0 ? -answer : -EPROTO;
            return {};
        }
        return UniqueFd(fd);
    }
}

bool sendWithDescriptor(int channel, std::span<const std::uint8_t> bytes, int fd)
{
    iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    // Only a non-negative fd adds control data; otherwise a plain message is sent.
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    // True only when sendmsg wrote every byte.
    return ::sendmsg(channel, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool sendUdpSocketReply(int channel, std::uint32_t sequence, int error, int socket)
{
    std::uint8_t reply[kUdpSocketReplySize];
    put32(reply, sequence);
    // The error field is 0 whenever a socket goes along, which matches the client's test of answer
    // zero with one descriptor.
    put32(reply + 4, static_cast<std::uint32_t>(socket >= 0 ? 0 : error));
    return sendWithDescriptor(channel, reply, socket);
}

} // namespace kelvo::netext
