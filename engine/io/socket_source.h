#pragma once

#include "engine/io/unique_fd.h"

#include <cstdint>

namespace kelvo::io {

// Where the UDP binding gets its sockets. The standard source makes them in
// this process; a process that may not mark its own sockets gets them,
// already marked, from one that may.
class SocketSource {
public:
    virtual ~SocketSource() = default;
    // A non-blocking UDP socket of `family` (AF_INET, or AF_INET6 for IPv6
    // only) bound to the wildcard address and `port` (0: any free one); an
    // invalid descriptor and a negative errno in `error` on failure. With
    // `share` the bind may take a port that sockets allowing address reuse
    // still hold, and the socket no longer allows reuse once bound.
    virtual UniqueFd openUdp(int family, uint16_t port, bool share, int& error) = 0;
};

// Makes the sockets here: large buffers (forced when allowed) and, when
// `mark` is not 0, that routing mark before the bind.
class LocalSocketSource final : public SocketSource {
public:
    explicit LocalSocketSource(uint32_t mark = 0) : mark_(mark) {}
    UniqueFd openUdp(int family, uint16_t port, bool share, int& error) override;

private:
    uint32_t mark_;
};

// Lets sockets share a port (SO_REUSEADDR) or stops them.
void setAddressSharing(int fd, bool on);

} // namespace kelvo::io
