#pragma once

#include <sys/socket.h>

namespace kelvo::io {

// The socket calls the UDP binding makes, gathered so that tests can stand
// in for a kernel that refuses an offload or fails a send in a given way.
struct UdpCalls {
    int (*sendmmsg)(int fd, mmsghdr* messages, unsigned count, int flags);
    int (*recvmmsg)(int fd, mmsghdr* messages, unsigned count, int flags, timespec* timeout);
    int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t size);

    static const UdpCalls& system();
};

} // namespace kelvo::io
