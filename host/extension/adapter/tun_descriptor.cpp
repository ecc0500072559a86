/*
 * Finds the TUN descriptor by probing descriptors with TUNGETIFF, and maps a descriptor to its
 * interface index through the name the kernel reports.
 */
#include "host/extension/adapter/tun_descriptor.h"

#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>

namespace kelvo::adapter {

namespace {
constexpr int kHighestDescriptor = 1024;
}

std::optional<int> findTunDescriptor()
{
    for (int fd = 0; fd <= kHighestDescriptor; ++fd) {
        ifreq request{};
        // Descriptors that are not TUN/TAP fail the ioctl; the IFF_TUN check excludes TAP devices.
        if (::ioctl(fd, TUNGETIFF, &request) == 0 && (request.ifr_flags & IFF_TUN))
            return fd;
    }
    return std::nullopt;
}

int tunInterfaceIndex(int descriptor)
{
    ifreq request{};
    if (::ioctl(descriptor, TUNGETIFF, &request) != 0)
        return 0;
    // if_nametoindex yields 0 when the name has no interface.
    return static_cast<int>(::if_nametoindex(request.ifr_name));
}

} // namespace kelvo::adapter
