// kelvo-wg [-f] NAME: runs the engine on a new TUN interface NAME and serves
// the configuration protocol on /var/run/wireguard/NAME.sock. It returns
// once both are ready and carries on in the background (see --help).
#include "engine/device/device_factory.h"
#include "engine/io/tun_device.h"
#include "engine/io/udp_binding.h"
#include "engine/runner/background.h"
#include "engine/runner/config_socket.h"
#include "engine/runner/end_watch.h"
#include "engine/runner/options.h"
#include "engine/runner/tun_interface.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr const char* kSocketDirectory = "/var/run/wireguard";
constexpr const char* kProgram = "kelvo-wg";
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

void logTo(const char* level, std::string_view line)
{
    std::fprintf(stderr, "%s: %.*s\n", level, int(line.size()), line.data());
}

bool environmentFlag(const char* name)
{
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "1") == 0;
}

int fail(const char* what, const std::string& subject, int negativeErrno)
{
    std::fprintf(stderr, "%s: %s %s: %s\n", kProgram, what, subject.c_str(), std::strerror(-negativeErrno));
    return kExitError;
}

// Everything after the options: returns the exit status.
int run(const kelvo::runner::RunOptions& options)
{
    using namespace kelvo;
    int error = 0;
    // In background mode only the child returns from continueInBackground, or the caller itself
    // when the pipe or the fork fails; error stays 0 in the foreground.
    auto notice = options.foreground ? runner::ReadyNotice::stayInForeground()
                                     : runner::ReadyNotice::continueInBackground(error);
    if (error != 0)
        return fail("cannot start in the background for", options.interfaceName, error);

    // Before any engine thread exists, so that every thread inherits the mask.
    runner::EndWatch::blockEndingSignals();
    // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // A copy, because createTunInterface rewrites it with the name the kernel settled on.
    std::string name = options.interfaceName;
    const bool offloads = !environmentFlag("KELVO_WG_NO_OFFLOAD");
    auto fd = runner::createTunInterface(name, offloads, error);
    if (!fd)
        return fail("cannot create interface", name, error);
    io::setNonBlocking(fd.get());
    auto tun = io::TunDevice::fromDescriptor(std::move(fd), error);
    if (!tun)
        return fail("cannot use interface", name, error);
    device::Logger logger;
    // Any value turns on verbose logging, unlike environmentFlag's "1". In the background, ready()
    // later sends stderr to /dev/null, so these lines only show in the foreground.
    if (std::getenv("KELVO_WG_VERBOSE") != nullptr)
        logger.verbose = [](std::string_view line) { logTo("debug", line); };
    logger.error = [](std::string_view line) { logTo("error", line); };
    // The one offloads switch sets both UDP offload fields and the TUN offloads.
    auto device = device::makeDevice(std::move(tun), std::make_unique<io::UdpBinding>(io::UdpOffloads{offloads, offloads}), logger);
    if (const int rc = device->up(); rc != 0) {
        device->close();
        return fail("cannot bring up the engine on", name, rc);
    }
    ::mkdir(kSocketDirectory, 0755);
    runner::ConfigSocket socket(*device, std::string(kSocketDirectory) + "/" + name + ".sock");
    runner::EndWatch watch;
    int rc = socket.start();
    // The watch starts only once the socket file exists, because it cannot see a removal that
    // happened earlier.
    if (rc == 0)
        rc = watch.start(socket.path(), name);
    // Checking ownership after the watch has started catches a removal or replacement that
    // happened between the two starts.
    if (rc == 0 && !socket.ownsPath())
        rc = -ENOENT;
    if (rc != 0) {
        socket.stop();
        device->close();
        return fail("cannot serve", socket.path(), rc);
    }
    // Called only after everything has succeeded, so the waiting caller exits 0 only then. Earlier
    // failures are still printed to the caller's stderr.
    notice.ready();
    // Every reason leads to the same shutdown. The socket stops before the device closes, so no
    // request reaches a closed device.
    watch.wait();
    socket.stop();
    device->close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace kelvo::runner;
    const auto parsed =
        parseOptions(std::vector<std::string>(argv + 1, argv + argc), std::getenv("WG_PROCESS_FOREGROUND"));
    if (std::holds_alternative<ShowHelp>(parsed)) {
        std::fputs(usageText(kProgram).c_str(), stdout);
        return 0;
    }
    if (const auto* usageError = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "%s: %s\n%s", kProgram, usageError->message.c_str(), usageText(kProgram).c_str());
        // Usage errors exit with 2, apart from the 1 used for runtime failures.
        return kExitUsage;
    }
    // Help and usage errors returned above, so only RunOptions can be left here.
    return run(std::get<RunOptions>(parsed));
}
