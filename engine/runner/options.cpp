/*
 * Parses the command line into a run, a help request or a usage error. Each argument is checked
 * against the options until "--"; all other arguments are collected as names, and exactly one
 * valid interface name must remain.
 */
#include "engine/runner/options.h"

#include <net/if.h>

namespace kelvo::runner {

std::string usageText(std::string_view program)
{
    std::string text = "usage: ";
    text += program;
    text += " [-f|--foreground] INTERFACE\n"
            "Creates the TUN interface INTERFACE, runs the WireGuard engine on it and\n"
            "serves its configuration on /var/run/wireguard/INTERFACE.sock.\n"
            "Returns once both are ready and keeps running in the background; it ends,\n"
            "removing the interface, on SIGINT or SIGTERM, when the socket file is\n"
            "removed or when the interface is deleted.\n"
            "  -f, --foreground  stay in the foreground (also WG_PROCESS_FOREGROUND=1)\n"
            "  -h, --help        show this text\n"
            "Environment: KELVO_WG_NO_OFFLOAD=1 turns off the offloads of the TUN\n"
            "and of the UDP sockets (segmented sends, merged receives),\n"
            "KELVO_WG_VERBOSE=1 logs every engine event (foreground only).\n";
    return text;
}

bool isValidInterfaceName(std::string_view name)
{
    // IFNAMSIZ counts the terminating NUL, so at most 15 bytes of name fit.
    if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..")
        return false;
    for (const char c : name) {
        // '\t' to '\r' covers tab, newline, vertical tab, form feed and carriage return.
        if (c == '/' || c == ':' || c == ' ' || (c >= '\t' && c <= '\r'))
            return false;
    }
    return true;
}

ParsedOptions parseOptions(const std::vector<std::string>& arguments, const char* foregroundFromEnvironment)
{
    RunOptions options;
    options.foreground = foregroundFromEnvironment && std::string_view(foregroundFromEnvironment) == "1";
    std::vector<std::string> names;
    bool optionsEnded = false;
    for (const auto& argument : arguments) {
        // After "--" even "-f" or "-h" is taken as a name.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "-h" || argument == "--help")) {
            // Help wins as soon as it is seen: "a b -h" shows help rather than reporting two
            // names.
            return ShowHelp{};
        } else if (!optionsEnded && (argument == "-f" || argument == "--foreground")) {
            options.foreground = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return UsageError{"unknown option " + argument};
        } else {
            names.push_back(argument);
        }
    }
    if (names.size() != 1)
        return UsageError{names.empty() ? "missing interface name" : "more than one interface name"};
    if (!isValidInterfaceName(names[0]))
        return UsageError{"invalid interface name \"" + names[0] + "\" (1 to 15 characters, no '/', ':' or spaces)"};
    options.interfaceName = names[0];
    return options;
}

} // namespace kelvo::runner
