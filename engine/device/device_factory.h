#pragma once

#include "engine/device/device_api.h"
#include "engine/device/logger.h"
#include "engine/io/binding.h"
#include "engine/io/tun_device.h"

#include <memory>

namespace kelvo::device {

// A new engine instance on the given TUN device and binding, with the
// system clock and randomness.
std::shared_ptr<DeviceApi> makeDevice(std::unique_ptr<io::TunDevice> tun, std::unique_ptr<io::Binding> binding,
                                      Logger logger);

} // namespace kelvo::device
