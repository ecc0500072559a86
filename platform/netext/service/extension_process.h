#pragma once

#include "platform/netext/common/unique_fd.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kelvo::netext {

struct ExtensionLaunch {
    std::filesystem::path executable;
    uid_t uid = 0;
    gid_t gid = 0;
    int tunFd = -1;     // inherited by the extension
    int channelFd = -1; // inherited; the extension's end of the private channel
    int socketChannelFd = -1; // inherited when set; the extension's end of its socket channel
    int outputFd = -1;  // its stdout and stderr; /dev/null when there is none
    std::string sessionBusAddress;
};

// The started extension: its pid and a pidfd that turns readable when it exits.
struct ExtensionProcess {
    pid_t pid = -1;
    UniqueFd pidfd;
};

// The environment variable that names the inherited channel descriptor.
inline constexpr const char* kChannelFdVariable = "KELVO_PROVIDER_CHANNEL_FD";

// Forks and runs the extension as the given user, with a clean environment
// and only stdin (/dev/null), stdout and stderr (outputFd or /dev/null), the
// channel and the TUN descriptor open. Nothing the service reads or shows
// is reachable through them.
std::optional<ExtensionProcess> launchExtension(const ExtensionLaunch& launch);

// Reaps the exited extension; true when it had exited.
bool reapExtension(ExtensionProcess& process);
void killExtension(const ExtensionProcess& process);

} // namespace kelvo::netext
