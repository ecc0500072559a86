#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo::runner {

// What the command line asks kelvo-wg to do.
struct RunOptions {
    std::string interfaceName;
    bool foreground = false;
};
struct ShowHelp {};
struct UsageError {
    std::string message;
};
using ParsedOptions = std::variant<RunOptions, ShowHelp, UsageError>;

// Usage text printed for --help and after a usage error.
std::string usageText(std::string_view program);

// Parses the arguments after the program name. `foregroundFromEnvironment`
// is the value of WG_PROCESS_FOREGROUND, which "1" turns on. Options are
// never taken as the interface name; "--" ends the options.
ParsedOptions parseOptions(const std::vector<std::string>& arguments, const char* foregroundFromEnvironment);

// The kernel's rule for interface names: 1 to 15 bytes, not "." or "..",
// no '/', ':' or white space. The name also names the socket file.
bool isValidInterfaceName(std::string_view name);

} // namespace kelvo::runner
