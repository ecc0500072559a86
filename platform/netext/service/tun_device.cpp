#include "platform/netext/service/tun_device.h"

#include <fcntl.h>
#include <net/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>

#include <cstring>

namespace kelvo::netext {

namespace {
constexpr const char* kCloneDevice = "/dev/net/tun";
}

std::optional<TunDevice> createTunDevice(const std::string& nameTemplate)
{
    TunDevice device;
    device.fd.reset(::open(kCloneDevice, O_RDWR | O_CLOEXEC));
    if (!device.fd)
        return std::nullopt;
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, nameTemplate.c_str(), IFNAMSIZ - 1);
    if (::ioctl(device.fd.get(), TUNSETIFF, &request) != 0)
        return std::nullopt;
    device.name = request.ifr_name;
    device.index = static_cast<int>(if_nametoindex(request.ifr_name));
    if (device.index == 0)
        return std::nullopt;
    return device;
}

} // namespace kelvo::netext
