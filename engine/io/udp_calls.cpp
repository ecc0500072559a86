/*
 * Routes UdpCalls::system() to the real sendmmsg, recvmmsg and setsockopt through plain wrapper
 * functions.
 */
#include "engine/io/udp_calls.h"

namespace kelvo::io {
namespace {

int systemSendmmsg(int fd, mmsghdr* messages, unsigned count, int flags)
{
    return ::sendmmsg(fd, messages, count, flags);
}

int systemRecvmmsg(int fd, mmsghdr* messages, unsigned count, int flags, timespec* timeout)
{
    return ::recvmmsg(fd, messages, count, flags, timeout);
}

int systemSetsockopt(int fd, int level, int name, const void* value, socklen_t size)
{
    return ::setsockopt(fd, level, name, value, size);
}

} // namespace

const UdpCalls& UdpCalls::system()
{
    // Built once on first use and shared by every caller, so the returned reference stays valid.
    static const UdpCalls calls{systemSendmmsg, systemRecvmmsg, systemSetsockopt};
    return calls;
}

} // namespace kelvo::io
