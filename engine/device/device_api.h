#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::device {

// Result of a configuration set: 0 or a negative errno, with a short reason.
struct SetResult {
    int64_t code = 0;
    std::string reason;
    bool ok() const noexcept { return code == 0; }
};

// What the bridge and the runner need of a running engine instance.
class DeviceApi {
public:
    virtual ~DeviceApi() = default;
    // Applies a configuration protocol set request (the key=value lines).
    virtual SetResult set(std::string_view request) = 0;
    // The get reply's lines, ending with "errno=0\n\n"; nullopt on failure.
    virtual std::optional<std::string> get() = 0;
    // Opens the sockets and starts the threads; 0 or a negative errno.
    virtual int up() = 0;
    // Ends every thread and releases the TUN device and sockets.
    virtual void close() = 0;
    // Closes and reopens the sockets (same port when one is set).
    virtual int rebind(std::string& reason) = 0;
    virtual void sendKeepalivesToPeersWithCurrentKeypair() = 0;
    // Stops following a peer's endpoint when its roaming would surprise a
    // peer that set the endpoint explicitly.
    virtual void disableSomeRoaming() = 0;
};

} // namespace kelvo::device
