// kelvo-tunneld: the tunnel service. Runs in the foreground (systemd keeps
// it as a simple service); every path it uses can be set by flags so that
// tests can run it inside a network namespace.
#include "platform/netext/service/tunnel_service.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Shared between the signal handler and main; the handler only stores and loads these atomics.
std::atomic<bool> stopRequested{false};
// Null outside run, so a signal arriving before open succeeds or after run returns only sets the
// flag.
std::atomic<kelvo::netext::TunnelService*> runningService{nullptr};

// The flag is stored before wake, so whatever wake rouses already sees the stop request.
void onSignal(int)
{
    stopRequested.store(true);
    if (auto* service = runningService.load())
        service->wake();
}

void usage(std::ostream& out)
{
    out << "usage: kelvo-tunneld [--socket PATH] [--state-dir DIR] [--extension-dir DIR]\n"
           "                     [--dns auto|resolved|resolv-conf|none] [--resolv-conf PATH]\n"
           "                     [--interface-name TEMPLATE] [--admin-group GROUP]\n"
           "                     [--extension-log FILE] [--idle-timeout SECONDS] [--no-tun-offload]\n"
           "                     [--foreground]\n"
           "\n"
           "The KelvoVPN tunnel service. Only root and members of GROUP (default kelvovpn)\n"
           "may start tunnels; every user keeps their own saved configurations.\n"
           "  --extension-log FILE    append the tunnel extension's output to FILE\n"
           "                          (discarded otherwise)\n"
           "  --idle-timeout SECONDS  close connections that send nothing for so long\n"
           "                          (default 30; event subscribers are kept)\n"
           "  --no-tun-offload        open tunnel interfaces without checksum and\n"
           "                          segmentation offload\n"
           "  -h, --help              show this help\n";
}

} // namespace

int main(int argc, char** argv)
{
    kelvo::netext::ServiceOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Consumes the next argument as the flag's value; a flag given last with no value prints
        // usage to stderr and exits with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(std::cerr);
                std::exit(2);
            }
            return argv[++i];
        };
        // Help goes to stdout with status 0; usage errors print it to stderr with status 2.
        if (flag == "--help" || flag == "-h") {
            usage(std::cout);
            return 0;
        } else if (flag == "--socket")
            options.socketPath = value();
        else if (flag == "--state-dir")
            options.stateDir = value();
        else if (flag == "--extension-dir")
            options.extensionDir = value();
        else if (flag == "--resolv-conf")
            options.resolvConf = value();
        else if (flag == "--interface-name")
            options.interfaceTemplate = value();
        else if (flag == "--admin-group")
            options.adminGroup = value();
        else if (flag == "--extension-log")
            options.extensionLog = value();
        else if (flag == "--idle-timeout") {
            const std::string text = value();
            char* end = nullptr;
            const long seconds = std::strtol(text.c_str(), &end, 10);
            // Accepts only a whole decimal number from 1 to 86400: "30" passes, "30s" fails on the
            // trailing character, and "0" or an empty value fail too.
            if (text.empty() || *end != '\0' || seconds <= 0 || seconds > 86400) {
                usage(std::cerr);
                return 2;
            }
            options.clientIdleTimeout = std::chrono::seconds(seconds);
        }
        else if (flag == "--no-tun-offload")
            options.tunOffloads = false;
        else if (flag == "--foreground")
            continue; // the only mode; kept so that unit files and tests can say so
        else if (flag == "--dns") {
            const std::string mode = value();
            // Each --dns value maps to one DnsMode; any other value is a usage error.
            if (mode == "auto")
                options.dnsMode = kelvo::netext::DnsMode::Automatic;
            else if (mode == "resolved")
                options.dnsMode = kelvo::netext::DnsMode::Resolved;
            else if (mode == "resolv-conf")
                options.dnsMode = kelvo::netext::DnsMode::ResolvConf;
            else if (mode == "none")
                options.dnsMode = kelvo::netext::DnsMode::None;
            else {
                usage(std::cerr);
                return 2;
            }
        } else {
            // Any unknown flag prints usage to stderr and exits with 2.
            usage(std::cerr);
            return 2;
        }
    }

    ::umask(077);
    // The umask just set strips group and other bits from everything the service creates unless a
    // later chmod widens them. SIGTERM and SIGINT request a stop through onSignal. SIGPIPE is
    // ignored, so writing to a closed peer fails with EPIPE instead of ending the process.
    struct sigaction action{};
    action.sa_handler = onSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    kelvo::netext::TunnelService service(options);
    std::string error;
    // On failure open fills error, which is printed with the program name, and the exit status is
    // 1.
    if (!service.open(error)) {
        std::cerr << "kelvo-tunneld: " << error << "\n";
        return 1;
    }
    // The service is published to the handler only after open succeeds and withdrawn before it is
    // destroyed, so the handler never calls wake on an unopened or destroyed service.
    runningService.store(&service);
    // run is handed stopRequested itself, so a signal that arrived during open is still visible to
    // it; its return value is the process exit status.
    const int status = service.run(stopRequested);
    runningService.store(nullptr);
    return status;
}
