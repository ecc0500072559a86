#pragma once

#include "platform/netext/common/frame_codec.h"
#include "platform/netext/common/unique_fd.h"
#include "platform/netext/provider/packet_tunnel_provider.h"
#include "platform/netext/provider/serial_queue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace kelvo::netext {

// The extension's end of the private channel to the service: reads the
// service's requests and runs them on the provider's queue, and sends the
// provider's answers and settings requests.
class ProviderChannel : public std::enable_shared_from_this<ProviderChannel> {
public:
    ProviderChannel(UniqueFd fd, PacketTunnelProvider& provider);
    ~ProviderChannel();

    // Serves until the service closes the channel.
    void run();
    // Waits for the provider's queued entry points to finish.
    void drain() { queue_.drain(); }
    void requestSettings(std::optional<NetworkSettings> settings, PacketTunnelProvider::SettingsCompletion completion);

private:
    void dispatch(const nlohmann::json& message);
    void send(const nlohmann::json& message);
    void failPendingSettings();

    UniqueFd fd_;
    PacketTunnelProvider& provider_;
    std::mutex sendMutex_;
    std::mutex settingsMutex_;
    std::map<std::int64_t, PacketTunnelProvider::SettingsCompletion> pendingSettings_;
    std::int64_t nextSettingsId_ = 1;
    SerialQueue queue_;
};

} // namespace kelvo::netext
