#pragma once

#include <optional>

namespace kelvo::adapter {

// The descriptor of the TUN interface the service handed this process:
// the first of descriptors 0 to 1024 that answers TUNGETIFF.
std::optional<int> findTunDescriptor();

// The index of the interface behind a TUN descriptor, or 0 when unknown.
int tunInterfaceIndex(int descriptor);

} // namespace kelvo::adapter
