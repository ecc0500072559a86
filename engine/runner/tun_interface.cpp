/*
 * Opens the TUN clone device and binds it to an interface with TUNSETIFF. When asked, it turns on
 * checksum and TCP segmentation offloads, and starts over without them if the kernel refuses.
 */
#include "engine/runner/tun_interface.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>

namespace kelvo::runner {
namespace {

constexpr const char* kCloneDevice = "/dev/net/tun";
constexpr unsigned kOffloadFlags = TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6;

} // namespace

io::UniqueFd createTunInterface(std::string& name, bool offloads, int& error)
{
    io::UniqueFd fd(::open(kCloneDevice, O_RDWR | O_CLOEXEC));
    if (!fd) {
        error = -errno;
        return {};
    }
    ifreq req{};
    req.ifr_flags = IFF_TUN | IFF_NO_PI | (offloads ? IFF_VNET_HDR : 0);
    // req is zeroed and at most 15 bytes are copied, so ifr_name stays NUL-terminated.
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd.get(), TUNSETIFF, &req) != 0) {
        error = -errno;
        return {};
    }
    if (offloads && ::ioctl(fd.get(), TUNSETOFFLOAD, kOffloadFlags) != 0) {
        // Without offloads the header is useless weight: start over plain.
        fd.reset();
        // The retry happens at most once, since offloads is false on the second call.
        return createTunInterface(name, false, error);
    }
    name = req.ifr_name;
    error = 0;
    return fd;
}

} // namespace kelvo::runner
