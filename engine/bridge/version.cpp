/*
 * Shortens a module version string for display and exposes the version text compiled into this
 * build.
 */
#include "engine/bridge/version.h"
#include "engine_version.h"

namespace kelvo::bridge {
namespace {

constexpr size_t kCommitIdLength = 12;
constexpr size_t kShortCommitLength = 7;

} // namespace

std::string displayVersion(std::string_view moduleVersion)
{
    if (moduleVersion.empty())
        return "unknown";
    std::string_view parts[3];
    size_t count = 0;
    size_t start = 0;
    // Splits on '-' keeping the first three pieces while counting all of them. Example: "v2-abc"
    // gives count 2 and comes back whole; "a-b-c-d" gives count 4 and comes back whole even if its
    // third piece has 12 characters; "v1-x-" yields an empty third piece, so it too comes back
    // whole.
    for (;;) {
        const size_t dash = moduleVersion.find('-', start);
        const auto piece = moduleVersion.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (count < 3)
            parts[count] = piece;
        ++count;
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    if (count == 3 && parts[2].size() == kCommitIdLength)
        return std::string(parts[2].substr(0, kShortCommitLength));
    return std::string(moduleVersion);
}

std::string_view builtEngineVersion() { return KELVO_ENGINE_VERSION; }

} // namespace kelvo::bridge
