#pragma once

#include "engine/io/unique_fd.h"

#include <string>

namespace kelvo::runner {

// Creates (or attaches to) the TUN interface `name`. With `offloads` the
// descriptor carries virtio headers and the kernel may hand over TCP
// super-packets, which the engine's TUN device splits. Returns an invalid
// descriptor and sets `error` (negative errno) on failure.
io::UniqueFd createTunInterface(std::string& name, bool offloads, int& error);

} // namespace kelvo::runner
