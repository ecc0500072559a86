/*
 * Imports a WireGuard configuration file as a saved tunnel and, when the file's private key
 * differs from the stored one, makes it the device key. runImportCommand reads and parses the
 * file, then checks the service's tunnel list and the stored key before changing anything. It
 * saves the configuration first and writes the key last, undoing the save if the key write fails.
 * Each service request opens its own connection through call.
 */
#include "platform/netext/cli/import_command.h"

#include "host/config_import/wireguard_config_import.h"
#include "host/shared/x25519_key.h"
#include "platform/netext/cli/device_key.h"
#include "platform/netext/cli/exit_codes.h"
#include "platform/netext/cli/service_tunnels.h"
#include "platform/netext/common/service_connection.h"
#include "platform/netext/common/tunnel_configuration.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::cli {
namespace {

// Limits the configuration file to 64 KiB, checked through fstat before any byte is read.
constexpr off_t kMaxFileBytes = 64 * 1024;
constexpr const char* kExtension = "Burrowgate";
constexpr const char* kPayloadKey = "payload";

// The whole file in a buffer that is wiped when dropped: it holds the
// private key in Base64.
Expected<keychain::SecretBytes, std::string> readSecretFile(const std::string& path)
{
    // O_CLOEXEC keeps this descriptor, which reads a private key, from passing to child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Unexpected{"cannot read " + path + ": " + std::strerror(errno)};
    struct stat info {};
    // Directories, devices and pipes are refused, as is anything over the limit. An empty regular
    // file gives an empty buffer.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes) {
        ::close(fd);
        return Unexpected{path + " is not a configuration file (a regular file of at most 64 KiB)"};
    }
    keychain::SecretBytes text(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        // Interrupted reads are retried. End of file or an error stops the loop, and any shortfall
        // below the fstat size fails the read.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != text.size())
        return Unexpected{"cannot read " + path};
    return text;
}

bool confirmedOnTerminal(const std::string& oldPublicKey)
{
    // Without a terminal on standard input the answer is no, so scripts must pass --replace-key.
    if (!::isatty(STDIN_FILENO))
        return false;
    std::cerr << "The file's private key replaces this device's key " << oldPublicKey
              << ".\nServers that only know that key will no longer accept this device. Replace it? [y/N] "
              << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Only "y", "Y" and "yes" confirm; an empty line or the end of input declines.
    return answer == "y" || answer == "Y" || answer == "yes";
}

int failWith(const std::string& message)
{
    std::cerr << "kelvo-tunnel: " << message << "\n";
    return kExitError;
}

// Returns nothing when the socket cannot be reached, and callers treat that as a failed reply.
std::optional<nlohmann::json> call(const std::string& socketPath, const nlohmann::json& request)
{
    netext::ServiceConnection service;
    if (!service.connect(socketPath))
        return std::nullopt;
    return service.call(request);
}

std::string replyError(const std::optional<nlohmann::json>& reply)
{
    if (!reply)
        return "the tunnel service did not answer";
    return (*reply)["error"].value("message", std::string("the tunnel service refused the request"));
}

bool succeeded(const std::optional<nlohmann::json>& reply) { return reply && reply->value("ok", false); }

// Puts back what was saved under the name before, or removes the new entry.
void restoreConfiguration(const std::string& socketPath, const std::string& name,
                          const std::optional<nlohmann::json>& previous)
{
    // A previous entry that no longer parses as a configuration is treated like no previous entry,
    // so the new entry is removed.
    if (previous) {
        if (auto configuration = netext::tunnelConfigurationFromJson(*previous)) {
            call(socketPath, {{"op", "save"}, {"configuration", netext::tunnelConfigurationToJson(*configuration)}});
            return;
        }
    }
    call(socketPath, {{"op", "remove"}, {"name", name}});
}

} // namespace

int runImportCommand(const CommandLine& line)
{
    // The import spec in main requires exactly two positional arguments, so both indexes exist.
    const std::string& name = line.positional[0];
    const std::string& path = line.positional[1];
    auto imported = [&]() -> Expected<ImportedTunnel, std::string> {
        const auto text = readSecretFile(path);
        if (!text)
            return Unexpected{text.error()};
        auto result = importWireGuardConfiguration(text->view(), name);
        if (!result) {
            const auto& error = result.error();
            return Unexpected{path + (error.line > 0 ? ":" + std::to_string(error.line) : std::string()) + ": "
                              + error.message + "; nothing was changed"};
        }
        return std::move(*result);
    }();
    if (!imported)
        return failWith(imported.error());
    const bool fileHasKey = !imported->privateKey.empty();
    std::string devicePublicKey = fileHasKey ? x25519PublicKeyBase64(imported->privateKey.span()).value_or("") : "";
    const std::string stored = imported->payload.encode();

    // A dry run prints the payload as indented JSON and the resulting key, and it touches neither
    // the service nor the keychain.
    if (line.has("--dry-run")) {
        std::cout << nlohmann::json::parse(stored).dump(2) << "\n";
        if (fileHasKey)
            std::cout << "device public key: " << devicePublicKey << "\n";
        else
            std::cout << "device key: kept (the file has no PrivateKey)\n";
        return 0;
    }

    const auto tunnels = listTunnels(line.socketPath);
    if (!tunnels)
        return failWith(tunnels.error() + "; nothing was changed");
    const auto previous = findTunnel(*tunnels, name);
    // Here only the tunnel being overwritten must be stopped; a key change checks every tunnel
    // further down.
    if (previous && runningTunnel(nlohmann::json::array({*previous})))
        return failWith("the tunnel " + name + " is running; stop it before importing over it");

    const DeviceKey key;
    const auto current = key.stored();
    if (!current)
        return failWith(current.error() + "; nothing was changed");
    if (!fileHasKey) {
        if (!current->has_value())
            return failWith("the file has no PrivateKey and this device has no key yet: run kelvo-tunnel key, put "
                            "its public key on the server and import again. Nothing was changed");
        devicePublicKey = x25519PublicKeyBase64((*current)->span()).value_or("");
    }
    // The key changes when the file has one and it differs from the stored key or no key is
    // stored. A first key needs no confirmation, because no old key is lost.
    const bool keyChanges = fileHasKey && (!current->has_value() || !(**current == imported->privateKey));
    if (keyChanges && current->has_value()) {
        if (const auto running = runningTunnel(*tunnels))
            return failWith("the tunnel " + *running + " is running; stop it before replacing the device key");
        const auto oldPublicKey = x25519PublicKeyBase64((*current)->span()).value_or("(unreadable)");
        if (!line.has("--replace-key") && !confirmedOnTerminal(oldPublicKey))
            return failWith("the file's private key differs from this device's key " + oldPublicKey
                            + "; pass --replace-key to replace it. Nothing was changed");
    }

    netext::TunnelConfiguration configuration;
    configuration.name = name;
    configuration.extension = kExtension;
    // The payload is sent as the bytes of the encoded JSON, under the payload key.
    configuration.providerConfiguration[kPayloadKey] = netext::Bytes(stored.begin(), stored.end());
    const auto saved =
        call(line.socketPath, {{"op", "save"}, {"configuration", netext::tunnelConfigurationToJson(configuration)}});
    if (!succeeded(saved))
        return failWith("the tunnel service at " + line.socketPath + " did not save " + name + ": " + replyError(saved)
                        + "; nothing was changed");

    // The key is written only after the service has saved the tunnel, so a failed key write can
    // still be undone by restoreConfiguration.
    if (keyChanges) {
        if (const auto replaced = key.replace(imported->privateKey.span()); !replaced) {
            restoreConfiguration(line.socketPath, name, previous);
            return failWith(replaced.error() + "; nothing was changed");
        }
    }
    std::cout << "saved " << name << "\ndevice public key: " << devicePublicKey << "\n";
    return 0;
}

} // namespace kelvo::cli
