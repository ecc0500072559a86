#pragma once

#include <optional>

namespace kelvo::adapter {

// The descriptor of the TUN interface the service handed this process:
// the first of descriptors 0 to 1024 that answers TUNGETIFF.
std::optional<int> findTunDescriptor();

} // namespace kelvo::adapter
