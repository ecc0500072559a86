// kelvo-tunneld: the tunnel service. Runs in the foreground (systemd keeps
// it as a simple service); every path it uses can be set by flags so that
// tests can run it inside a network namespace.
#include "platform/netext/service/tunnel_service.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <string>

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int)
{
    stopRequested.store(true);
}

void usage()
{
    std::cerr << "usage: kelvo-tunneld [--socket PATH] [--state-dir DIR] [--extension-dir DIR]\n"
                 "                     [--dns auto|resolved|resolv-conf|none] [--resolv-conf PATH]\n"
                 "                     [--interface-name TEMPLATE] [--foreground]\n";
}

} // namespace

int main(int argc, char** argv)
{
    kelvo::netext::ServiceOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (flag == "--socket")
            options.socketPath = value();
        else if (flag == "--state-dir")
            options.stateDir = value();
        else if (flag == "--extension-dir")
            options.extensionDir = value();
        else if (flag == "--resolv-conf")
            options.resolvConf = value();
        else if (flag == "--interface-name")
            options.interfaceTemplate = value();
        else if (flag == "--foreground")
            continue; // the only mode; kept so that unit files and tests can say so
        else if (flag == "--dns") {
            const std::string mode = value();
            if (mode == "auto")
                options.dnsMode = kelvo::netext::DnsMode::Automatic;
            else if (mode == "resolved")
                options.dnsMode = kelvo::netext::DnsMode::Resolved;
            else if (mode == "resolv-conf")
                options.dnsMode = kelvo::netext::DnsMode::ResolvConf;
            else if (mode == "none")
                options.dnsMode = kelvo::netext::DnsMode::None;
            else {
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }

    ::umask(077);
    struct sigaction action{};
    action.sa_handler = onSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    kelvo::netext::TunnelService service(options);
    std::string error;
    if (!service.open(error)) {
        std::cerr << "kelvo-tunneld: " << error << "\n";
        return 1;
    }
    return service.run(stopRequested);
}
