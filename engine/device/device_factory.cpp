#include "engine/device/device_factory.h"

#include "engine/device/device.h"

namespace kelvo::device {
namespace {

constexpr size_t kProductSlots = 1024;

} // namespace

std::shared_ptr<DeviceApi> makeDevice(std::unique_ptr<io::TunDevice> tun, std::unique_ptr<io::Binding> binding,
                                      Logger logger)
{
    // Every buffer the reader holds is a packet queued ahead of the next
    // one: a deep pool only adds latency under load (a TCP sender fills
    // whatever queue it finds) and resident memory.
    DeviceOptions options;
    options.slotCount = kProductSlots;
    return std::make_shared<Device>(std::move(tun), std::move(binding), std::move(logger), wg::SystemClock::instance(),
                                    wg::SystemRandom::instance(), options);
}

} // namespace kelvo::device
