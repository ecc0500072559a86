/*
 * Turns the program's argument list into a command, its positional arguments and its options,
 * checked against the given command specs. Help wins over everything else that comes before a
 * "--". The first argument that is not an option picks the command, and that command's own options
 * are recognized only after it.
 */
#include "platform/netext/cli/command_line.h"

#include <algorithm>

namespace kelvo::cli {
namespace {

constexpr const char* kSocketOption = "--socket";

// A lone "-" is not an option, so it can serve as a positional argument.
bool looksLikeOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

} // namespace

std::optional<std::string> CommandLine::value(const std::string& option) const
{
    const auto found = values.find(option);
    if (found == values.end())
        return std::nullopt;
    return found->second;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments, const std::vector<CommandSpec>& commands,
                                   const std::string& defaultSocket)
{
    // Help is looked for only before "--", so a "-h" after it is an ordinary argument.
    const auto optionsEnd = std::find(arguments.begin(), arguments.end(), std::string("--"));
    if (std::any_of(arguments.begin(), optionsEnd, [](const std::string& a) { return a == "-h" || a == "--help"; }))
        return HelpRequested{};

    CommandLine line;
    line.socketPath = defaultSocket;
    const CommandSpec* spec = nullptr;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !looksLikeOption(argument)) {
            if (!spec) {
                const auto found = std::find_if(commands.begin(), commands.end(),
                                                [&](const CommandSpec& c) { return c.name == argument; });
                if (found == commands.end())
                    return UsageError{"unknown command " + argument};
                spec = &*found;
                line.command = argument;
            } else {
                line.positional.push_back(argument);
            }
            continue;
        }
        std::optional<std::string> attached;
        // Only long options split at the first '='. "--wait=connected" becomes "--wait" with
        // "connected" attached, and "--a=b=c" attaches "b=c".
        if (const auto equals = argument.find('='); equals != std::string::npos && argument.rfind("--", 0) == 0) {
            attached = argument.substr(equals + 1);
            argument.resize(equals);
        }
        const bool takesValue = argument == kSocketOption || (spec && spec->valueOptions.count(argument));
        if (takesValue) {
            if (!attached) {
                if (i + 1 >= arguments.size())
                    return UsageError{argument + " needs a value"};
                // A detached value is the next argument, even when it starts with '-'.
                attached = arguments[++i];
            }
            // Repeating a value option keeps the last value.
            if (argument == kSocketOption)
                line.socketPath = *attached;
            else
                line.values[argument] = *attached;
        } else if (spec && spec->flagOptions.count(argument) && !attached) {
            line.flags.insert(argument);
        } else {
            // A flag given with "=value" is rejected as unknown. Before the command is named only
            // --socket is known, so "--wait connected start x" fails here.
            return UsageError{"unknown option " + argument + (spec ? " for " + spec->name : std::string())};
        }
    }
    if (!spec)
        return UsageError{"missing command"};
    if (line.positional.size() < spec->minPositional)
        return UsageError{spec->name + ": missing argument"};
    // Example: with a maximum of one, positional ["a", "b"] reports "unexpected argument b".
    if (line.positional.size() > spec->maxPositional)
        return UsageError{spec->name + ": unexpected argument " + line.positional[spec->maxPositional]};
    return line;
}

} // namespace kelvo::cli
