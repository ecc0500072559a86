#pragma once

#include "platform/netext/common/unique_fd.h"

#include <optional>
#include <string>

namespace kelvo::netext {

// A layer-3 TUN interface without packet information headers. The
// interface lives as long as some process holds its descriptor.
struct TunDevice {
    UniqueFd fd;
    std::string name;
    int index = 0;
};

// With `offloads`, checksum and segmentation offload are asked for first and
// the device falls back to plain when the kernel refuses them.
std::optional<TunDevice> createTunDevice(const std::string& nameTemplate, bool offloads = true);

} // namespace kelvo::netext
