#include "platform/netext/service/tun_device.h"

#include <fcntl.h>
#include <net/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>

#include <cstring>

namespace kelvo::netext {

namespace {
constexpr const char* kCloneDevice = "/dev/net/tun";
// Checksum and TCP segmentation offload: the engine then reads and writes
// many segments per system call.
constexpr unsigned kOffloadFlags = TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6;

bool attach(TunDevice& device, const std::string& nameTemplate, bool offloads, ifreq& request)
{
    device.fd.reset(::open(kCloneDevice, O_RDWR | O_CLOEXEC));
    if (!device.fd)
        return false;
    request = {};
    request.ifr_flags = IFF_TUN | IFF_NO_PI | (offloads ? IFF_VNET_HDR : 0);
    std::strncpy(request.ifr_name, nameTemplate.c_str(), IFNAMSIZ - 1);
    if (::ioctl(device.fd.get(), TUNSETIFF, &request) != 0)
        return false;
    return !offloads || ::ioctl(device.fd.get(), TUNSETOFFLOAD, kOffloadFlags) == 0;
}
} // namespace

std::optional<TunDevice> createTunDevice(const std::string& nameTemplate, bool offloads)
{
    TunDevice device;
    ifreq request{};
    // Without offloads the virtio header is useless weight: start over plain.
    if (!(offloads && attach(device, nameTemplate, true, request)) && !attach(device, nameTemplate, false, request))
        return std::nullopt;
    device.name = request.ifr_name;
    device.index = static_cast<int>(if_nametoindex(request.ifr_name));
    if (device.index == 0)
        return std::nullopt;
    return device;
}

} // namespace kelvo::netext
