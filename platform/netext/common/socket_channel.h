#pragma once

#include "platform/netext/common/unique_fd.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

namespace kelvo::netext {

// The socket channel: a SOCK_SEQPACKET pair between the service and one
// extension, beside the message channel. The extension may not mark its
// own sockets, so it asks here for UDP sockets and the service answers with
// one that already carries the tunnel's routing mark (SCM_RIGHTS), or with
// an error.
inline constexpr const char* kSocketChannelFdVariable = "KELVO_SOCKET_CHANNEL_FD";

struct UdpSocketRequest {
    std::uint32_t sequence = 0;
    int family = 0;          // AF_INET or AF_INET6
    std::uint16_t port = 0;  // 0: any free port
    bool share = false;      // may take a port that our retiring sockets still hold

    bool operator==(const UdpSocketRequest&) const = default;
};

inline constexpr std::size_t kUdpSocketRequestSize = 12;
inline constexpr std::size_t kUdpSocketReplySize = 8;

std::array<std::uint8_t, kUdpSocketRequestSize> encodeUdpSocketRequest(const UdpSocketRequest& request);
// Nothing unless the bytes are exactly one well-formed request.
std::optional<UdpSocketRequest> decodeUdpSocketRequest(std::span<const std::uint8_t> bytes);

// The extension's side of the channel.
class UdpSocketClient {
public:
    explicit UdpSocketClient(UniqueFd channel) : channel_(std::move(channel)) {}

    // Asks for a socket and waits for the answer, at most a few seconds; one
    // question at a time. An invalid descriptor and a negative errno in
    // `error` when the service refuses, does not answer, or is gone.
    UniqueFd request(int family, std::uint16_t port, bool share, int& error);

private:
    UniqueFd channel_;
    std::mutex mutex_;
    std::uint32_t nextSequence_ = 1;
};

// Sends `bytes` as one message, with descriptor `fd` attached when it is not
// -1. False when not all of it went.
bool sendWithDescriptor(int channel, std::span<const std::uint8_t> bytes, int fd);

// The service's side: answers request `sequence` with `socket`, or with
// `error` (a positive errno) when `socket` is -1. False when it cannot be sent.
bool sendUdpSocketReply(int channel, std::uint32_t sequence, int error, int socket);

} // namespace kelvo::netext
