#pragma once

#include <string>
#include <string_view>

namespace kelvo::bridge {

// The text wgVersion reports for an engine version string: the 7-character
// commit of a pseudo-version ("v0.1.0-20261216101010-0123456789ab"), the
// whole string otherwise, "unknown" when the build recorded none.
std::string displayVersion(std::string_view moduleVersion);

// The version this build recorded for the engine module.
std::string_view builtEngineVersion();

} // namespace kelvo::bridge
