// kelvo-wg NAME: runs the engine on a new TUN interface NAME and serves the
// configuration protocol on /var/run/wireguard/NAME.sock until SIGINT or
// SIGTERM. Set KELVO_WG_NO_OFFLOAD=1 to open the TUN without offloads.
#include "engine/device/device_factory.h"
#include "engine/io/tun_device.h"
#include "engine/io/udp_binding.h"
#include "engine/runner/config_socket.h"
#include "engine/runner/tun_interface.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

namespace {

constexpr const char* kSocketDirectory = "/var/run/wireguard";

void logTo(const char* level, std::string_view line)
{
    std::fprintf(stderr, "%s: %.*s\n", level, int(line.size()), line.data());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strlen(argv[1]) == 0) {
        std::fprintf(stderr, "usage: %s INTERFACE\n", argv[0]);
        return 2;
    }
    std::string name = argv[1];
    // Signals are taken synchronously below, never in a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const char* noOffload = std::getenv("KELVO_WG_NO_OFFLOAD");
    int error = 0;
    auto fd = kelvo::runner::createTunInterface(name, !(noOffload && std::strcmp(noOffload, "1") == 0), error);
    if (!fd) {
        std::fprintf(stderr, "cannot create interface %s: %s\n", name.c_str(), std::strerror(-error));
        return 1;
    }
    kelvo::io::setNonBlocking(fd.get());
    auto tun = kelvo::io::TunDevice::fromDescriptor(std::move(fd), error);
    if (!tun) {
        std::fprintf(stderr, "cannot use interface %s: %s\n", name.c_str(), std::strerror(-error));
        return 1;
    }
    kelvo::device::Logger logger;
    const bool verbose = std::getenv("KELVO_WG_VERBOSE") != nullptr;
    if (verbose)
        logger.verbose = [](std::string_view line) { logTo("debug", line); };
    logger.error = [](std::string_view line) { logTo("error", line); };
    auto device = kelvo::device::makeDevice(std::move(tun), std::make_unique<kelvo::io::UdpBinding>(), logger);
    if (const int rc = device->up(); rc != 0) {
        std::fprintf(stderr, "cannot bring the engine up: %s\n", std::strerror(-rc));
        device->close();
        return 1;
    }
    ::mkdir(kSocketDirectory, 0755);
    kelvo::runner::ConfigSocket socket(*device, std::string(kSocketDirectory) + "/" + name + ".sock");
    if (const int rc = socket.start(); rc != 0) {
        std::fprintf(stderr, "cannot serve %s: %s\n", socket.path().c_str(), std::strerror(-rc));
        device->close();
        return 1;
    }
    int received = 0;
    sigwait(&signals, &received);
    socket.stop();
    device->close();
    return 0;
}
