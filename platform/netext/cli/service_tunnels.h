#pragma once

#include "host/shared/expected.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kelvo::cli {

// The calling user's saved configurations as the tunnel service lists them
// (each with its "status"). A service that cannot be reached runs no
// tunnel: the list is empty. A service that fails to answer is an error.
Expected<nlohmann::json, std::string> listTunnels(const std::string& socketPath);

// The name of a listed tunnel that is not disconnected, if any.
std::optional<std::string> runningTunnel(const nlohmann::json& configurations);

// The listed configuration called `name`, if any.
std::optional<nlohmann::json> findTunnel(const nlohmann::json& configurations, const std::string& name);

} // namespace kelvo::cli
