#include "engine/runner/options.h"

#include <gtest/gtest.h>

namespace kelvo::runner {
namespace {

struct Case {
    std::vector<std::string> arguments;
    const char* environment;
    // "name" or "name fg" for RunOptions, "help", or "usage".
    std::string expected;
};

std::string outcome(const ParsedOptions& parsed)
{
    if (std::holds_alternative<ShowHelp>(parsed))
        return "help";
    if (std::holds_alternative<UsageError>(parsed))
        return "usage";
    const auto& run = std::get<RunOptions>(parsed);
    return run.interfaceName + (run.foreground ? " fg" : "");
}

TEST(RunnerOptions, TableOfCommandLines)
{
    const std::vector<Case> cases = {
        {{"wg0"}, nullptr, "wg0"},
        {{"-f", "wg0"}, nullptr, "wg0 fg"},
        {{"wg0", "--foreground"}, nullptr, "wg0 fg"},
        {{"wg0"}, "1", "wg0 fg"},
        {{"wg0"}, "0", "wg0"},
        {{"wg0"}, "yes", "wg0"},
        // Help wins wherever it stands; options never become names.
        {{"--help"}, nullptr, "help"},
        {{"-h"}, nullptr, "help"},
        {{"wg0", "-h"}, nullptr, "help"},
        {{"--bogus", "wg0"}, nullptr, "usage"},
        {{"-x"}, nullptr, "usage"},
        {{"--foregroundx", "wg0"}, nullptr, "usage"},
        {{"-f"}, nullptr, "usage"},
        {{}, nullptr, "usage"},
        {{"wg0", "wg1"}, nullptr, "usage"},
        // After "--" a dash is part of the name, which the kernel then judges.
        {{"--", "-wg0"}, nullptr, "-wg0"},
        {{"--", "--help"}, nullptr, "--help"},
        {{"-"}, nullptr, "-"},
        // Names the kernel refuses or that would leave the socket folder.
        {{""}, nullptr, "usage"},
        {{"0123456789abcdef"}, nullptr, "usage"},
        {{"0123456789abcde"}, nullptr, "0123456789abcde"},
        {{".."}, nullptr, "usage"},
        {{"../etc/x"}, nullptr, "usage"},
        {{"wg 0"}, nullptr, "usage"},
        {{"wg:0"}, nullptr, "usage"},
        {{"wg\n0"}, nullptr, "usage"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments)
            shown += "[" + a + "]";
        EXPECT_EQ(outcome(parseOptions(c.arguments, c.environment)), c.expected) << shown;
    }
}

} // namespace
} // namespace kelvo::runner
