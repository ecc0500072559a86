/*
 * Prints the device's public key, or with --rotate replaces the key pair once the service can be
 * reached and no tunnel is running. Errors go to standard error with exit code 1.
 */
#include "platform/netext/cli/key_command.h"

#include "platform/netext/cli/device_key.h"
#include "platform/netext/cli/exit_codes.h"
#include "platform/netext/cli/service_tunnels.h"

#include <iostream>

namespace kelvo::cli {

int runKeyCommand(const CommandLine& line)
{
    const DeviceKey key;
    Expected<std::string, std::string> publicKey = std::string();
    if (line.has("--rotate")) {
        // A service that cannot be listed blocks the rotation, because running tunnels cannot then
        // be ruled out.
        const auto tunnels = listTunnels(line.socketPath);
        if (!tunnels) {
            std::cerr << "kelvo-tunnel: " << tunnels.error() << "; the device key was not changed\n";
            return kExitError;
        }
        if (const auto running = runningTunnel(*tunnels)) {
            std::cerr << "kelvo-tunnel: the tunnel " << *running
                      << " is running; stop it before rotating the device key\n";
            return kExitError;
        }
        publicKey = key.rotate();
    } else {
        publicKey = key.publicKey();
    }
    if (!publicKey) {
        std::cerr << "kelvo-tunnel: " << publicKey.error() << "\n";
        return kExitError;
    }
    std::cout << *publicKey << "\n";
    return 0;
}

} // namespace kelvo::cli
