#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace kelvo::cli {

// What one command accepts besides the global options.
struct CommandSpec {
    std::string name;
    std::size_t minPositional = 0;
    std::size_t maxPositional = 0;
    std::set<std::string> valueOptions; // "--wait" takes the next argument
    std::set<std::string> flagOptions;  // "--dry-run" stands alone
};

struct CommandLine {
    std::string socketPath;
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool has(const std::string& flag) const { return flags.count(flag) != 0; }
    std::optional<std::string> value(const std::string& option) const;
};

struct HelpRequested {};
struct UsageError {
    std::string message;
};
using ParsedCommandLine = std::variant<CommandLine, HelpRequested, UsageError>;

// Global options (--socket PATH, -h/--help) may stand anywhere. An argument
// that starts with '-' is always an option, never a name or a file, unless
// it follows "--"; "--option=value" equals "--option value".
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments, const std::vector<CommandSpec>& commands,
                                   const std::string& defaultSocket);

} // namespace kelvo::cli
