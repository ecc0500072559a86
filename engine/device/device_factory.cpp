#include "engine/device/device_factory.h"

#include "engine/device/device.h"

namespace kelvo::device {

std::shared_ptr<DeviceApi> makeDevice(std::unique_ptr<io::TunDevice> tun, std::unique_ptr<io::Binding> binding,
                                      Logger logger)
{
    return std::make_shared<Device>(std::move(tun), std::move(binding), std::move(logger));
}

} // namespace kelvo::device
