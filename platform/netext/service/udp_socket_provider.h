#pragma once

#include "platform/netext/common/socket_channel.h"
#include "platform/netext/common/unique_fd.h"

#include <sys/types.h>

#include <functional>
#include <thread>
#include <variant>

namespace kelvo::netext {

// Serves one extension's socket channel on a thread of its own: each
// request that comes from that extension's own process (the kernel's
// credentials on the message, never what the sender claims) gets a UDP
// socket that already carries the tunnel's routing mark, so that no packet
// of the tunnel's own ever leaves unmarked. Requests from any other process
// are refused. `beforeServing` runs on that thread before each socket for
// the extension is made and sent.
class UdpSocketProvider {
public:
    UdpSocketProvider(UniqueFd channel, pid_t extension, std::function<void()> beforeServing = {});
    ~UdpSocketProvider(); // stops serving and joins
    UdpSocketProvider(const UdpSocketProvider&) = delete;
    UdpSocketProvider& operator=(const UdpSocketProvider&) = delete;

private:
    void serve();
    void answer();

    UniqueFd channel_;
    UniqueFd wake_;
    pid_t extension_;
    std::function<void()> beforeServing_;
    std::thread thread_;
};

// The socket a request asks for, or a positive errno. Ports below the
// system's first unprivileged port are refused: the service may bind them,
// the extension may not.
std::variant<UniqueFd, int> makeMarkedUdpSocket(const UdpSocketRequest& request);

} // namespace kelvo::netext
