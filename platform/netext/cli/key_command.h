#pragma once

#include "platform/netext/cli/command_line.h"

namespace kelvo::cli {

// kelvo-tunnel key [--rotate]: prints the device's public key, creating the
// key pair on first use; --rotate replaces it unless a tunnel runs.
int runKeyCommand(const CommandLine& line);

} // namespace kelvo::cli
