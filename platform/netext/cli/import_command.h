#pragma once

#include "platform/netext/cli/command_line.h"

namespace kelvo::cli {

// kelvo-tunnel import NAME FILE [--replace-key] [--dry-run]: saves a
// standard WireGuard configuration file with the tunnel service as the
// tunnel NAME, its private key becoming the device key. A refused file
// changes nothing.
int runImportCommand(const CommandLine& line);

} // namespace kelvo::cli
