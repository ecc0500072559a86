#pragma once

#include "engine/io/socket_source.h"

#include <memory>

namespace kelvo::bridge {

// Instances started afterwards take their UDP sockets from `source`; null
// lets them make their own again.
void setSocketSource(std::shared_ptr<io::SocketSource> source);

} // namespace kelvo::bridge
