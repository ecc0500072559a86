#pragma once

#include "engine/device/device_api.h"
#include "engine/io/unique_fd.h"
#include "engine/io/waker.h"

#include <string>
#include <sys/types.h>
#include <thread>

namespace kelvo::runner {

// Serves the configuration protocol ("get=1" / "set=1" requests) for one
// device on a Unix socket that only the owner may open (mode 0600).
class ConfigSocket {
public:
    ConfigSocket(device::DeviceApi& device, std::string path);
    ~ConfigSocket();

    // Creates the socket and starts serving; 0 or a negative errno
    // (-EADDRINUSE while another process serves the same path).
    int start();
    // Stops serving and removes the socket file unless it has been
    // replaced by someone else's.
    void stop();
    // Whether the path still names the socket this object created.
    bool ownsPath() const;
    const std::string& path() const noexcept { return path_; }

    // Answers one request text (what a client wrote up to the empty line).
    static std::string answer(device::DeviceApi& device, const std::string& request);

private:
    void serve();
    void handleClient(io::UniqueFd client);

    device::DeviceApi& device_;
    std::string path_;
    dev_t device_id_ = 0;
    ino_t inode_ = 0;
    io::UniqueFd listener_;
    io::Waker waker_;
    std::thread thread_;
};

} // namespace kelvo::runner
