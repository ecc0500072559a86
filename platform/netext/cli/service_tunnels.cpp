/*
 * Asks the tunnel service at a socket for its list of configurations, then searches that JSON
 * array either for an entry whose status is neither Invalid nor Disconnected or for an entry with
 * a given name. listTunnels makes the only request, and runningTunnel and findTunnel only read the
 * array it returns.
 */
#include "platform/netext/cli/service_tunnels.h"

#include "platform/netext/common/service_connection.h"
#include "platform/netext/common/vpn_status.h"

namespace kelvo::cli {

Expected<nlohmann::json, std::string> listTunnels(const std::string& socketPath)
{
    netext::ServiceConnection service;
    if (!service.connect(socketPath))
        return nlohmann::json::array();
    auto reply = service.call({{"op", "list"}});
    if (!reply || !reply->value("ok", false) || !(*reply)["configurations"].is_array())
        return Unexpected{"the tunnel service at " + socketPath + " did not list the tunnels"};
    return (*reply)["configurations"];
}

std::optional<std::string> runningTunnel(const nlohmann::json& configurations)
{
    for (const auto& entry : configurations) {
        // An entry without a status counts as Invalid, so it is skipped rather than reported as
        // running.
        const auto status = entry.value("status", static_cast<long long>(netext::VpnStatus::Invalid));
        if (status != static_cast<long long>(netext::VpnStatus::Invalid)
            && status != static_cast<long long>(netext::VpnStatus::Disconnected))
            return entry.value("name", std::string());
    }
    return std::nullopt;
}

std::optional<nlohmann::json> findTunnel(const nlohmann::json& configurations, const std::string& name)
{
    for (const auto& entry : configurations) {
        // Names are compared exactly, and the first match wins when two entries share a name.
        if (entry.value("name", std::string()) == name)
            return entry;
    }
    return std::nullopt;
}

} // namespace kelvo::cli
