/*
 * Connects a PacketTunnelProvider to the service over a framed JSON channel. kelvoExtensionMain
 * takes the inherited descriptors, builds the provider and a ProviderChannel, and routes the
 * provider's settings requests to the channel through a weak handle. run reads frames on the
 * calling thread. Start, message and stop requests are posted to the channel's SerialQueue, so the
 * provider's entry points run one at a time on that queue's thread. Settings answers, by contrast,
 * are matched by id to waiting completions right on the reader thread. When the channel closes,
 * pending settings completions fail with NotConnected, and the queue is drained before the
 * provider is destroyed.
 */
#include "platform/netext/provider/provider_channel.h"

#include "platform/netext/common/provider_channel.h"
#include "platform/netext/common/service_protocol.h"

#include <sys/socket.h>

#include <cstdlib>

namespace kelvo::netext {

void PacketTunnelProvider::setTunnelNetworkSettings(std::optional<NetworkSettings> settings, SettingsCompletion completion)
{
    // With no handler there is no service to ask, so the completion gets NotConnected.
    if (settingsHandler_) {
        settingsHandler_(std::move(settings), std::move(completion));
        return;
    }
    if (completion)
        completion(serviceError(ServiceErrorCode::NotConnected, "The extension is not connected to the service."));
}

void PacketTunnelProvider::handleAppMessage(const Bytes&, MessageCompletion completion)
{
    // By default the message is acknowledged with no reply data.
    if (completion)
        completion(std::nullopt);
}

ProviderChannel::ProviderChannel(UniqueFd fd, PacketTunnelProvider& provider) : fd_(std::move(fd)), provider_(provider) {}

ProviderChannel::~ProviderChannel()
{
    failPendingSettings();
}

void ProviderChannel::send(const nlohmann::json& message)
{
    // Writes are serialized, because the reader thread, the queue and completions on any thread
    // may all send; this way their frames go out one after another.
    std::lock_guard lock(sendMutex_);
    if (fd_)
        writeFrame(fd_.get(), message.dump());
}

void ProviderChannel::requestSettings(std::optional<NetworkSettings> settings,
                                      PacketTunnelProvider::SettingsCompletion completion)
{
    std::int64_t id = 0;
    {
        std::lock_guard lock(settingsMutex_);
        id = nextSettingsId_++;
        // The completion is registered before the request goes out, so an answer that arrives at
        // once still finds it.
        pendingSettings_[id] = std::move(completion);
    }
    send({{"op", channel::kSettings},
          {"id", id},
          {"settings", settings ? networkSettingsToJson(*settings) : nlohmann::json(nullptr)}});
}

void ProviderChannel::failPendingSettings()
{
    std::map<std::int64_t, PacketTunnelProvider::SettingsCompletion> pending;
    {
        std::lock_guard lock(settingsMutex_);
        // Swapping under the lock and calling the completions outside it lets a completion call
        // requestSettings again without deadlock. A second call then finds the map empty, so each
        // completion runs once.
        pending.swap(pendingSettings_);
    }
    for (auto& [id, completion] : pending) {
        if (completion)
            completion(serviceError(ServiceErrorCode::NotConnected, "The service closed the channel."));
    }
}

void ProviderChannel::run()
{
    FrameReader reader;
    for (;;) {
        auto body = readFrame(fd_.get(), reader);
        if (!body)
            break;
        // Parses without exceptions. Malformed frames, and frames without a string op, are skipped
        // rather than ending the loop.
        auto message = nlohmann::json::parse(*body, nullptr, false);
        if (message.is_discarded() || !message.is_object() || !message.contains("op") || !message["op"].is_string())
            continue;
        dispatch(message);
    }
    // No answers can arrive once the channel has closed.
    failPendingSettings();
}

void ProviderChannel::dispatch(const nlohmann::json& message)
{
    const std::string op = message["op"].get<std::string>();
    // Queued tasks and completions keep this reference, so the channel outlives any reply they
    // send. This requires the channel to be owned by a shared_ptr.
    auto self = shared_from_this();
    if (op == channel::kStart) {
        auto protocol = std::make_shared<TunnelProviderProtocol>();
        // Missing or wrongly typed fields leave the protocol's defaults. A provider configuration
        // that does not parse is left empty, and the start goes ahead anyway.
        if (auto p = message.find("protocol"); p != message.end() && p->is_object()) {
            if (auto server = p->find("serverAddress"); server != p->end() && server->is_string())
                protocol->serverAddress = server->get<std::string>();
            if (auto map = p->find("providerConfiguration"); map != p->end()) {
                if (auto parsed = providerConfigurationFromJson(*map))
                    protocol->providerConfiguration = std::move(*parsed);
            }
        }
        std::map<std::string, std::string> options;
        if (auto o = message.find("options"); o != message.end() && o->is_object()) {
            for (const auto& [key, value] : o->items()) {
                // Option values that are not strings are dropped.
                if (value.is_string())
                    options[key] = value.get<std::string>();
            }
        }
        queue_.post([self, protocol, options] {
            // Set on the queue thread just before startTunnel, so protocolConfiguration() is
            // already in place when the provider starts.
            self->provider_.protocol_ = protocol;
            self->provider_.startTunnel(options, [self](std::optional<ProviderError> error) {
                self->send({{"op", channel::kStarted}, {"error", providerErrorToJson(error)}});
            });
        });
    } else if (op == channel::kSettingsApplied) {
        if (!message.contains("id") || !message["id"].is_number_integer())
            return;
        PacketTunnelProvider::SettingsCompletion completion;
        {
            std::lock_guard lock(settingsMutex_);
            // Ids that are unknown or already answered are ignored.
            auto it = pendingSettings_.find(message["id"].get<std::int64_t>());
            if (it == pendingSettings_.end())
                return;
            completion = std::move(it->second);
            pendingSettings_.erase(it);
        }
        // Runs outside the lock, on the reader thread.
        if (completion)
            completion(message.contains("error") ? providerErrorFromJson(message["error"]) : std::nullopt);
    } else if (op == channel::kMessage) {
        if (!message.contains("id") || !message["id"].is_number_integer() || !message.contains("data")
            || !message["data"].is_string())
            return;
        const auto id = message["id"].get<std::int64_t>();
        auto data = base64Decode(message["data"].get_ref<const std::string&>());
        // A message with bad base64 is dropped without any reply.
        if (!data)
            return;
        queue_.post([self, id, data = std::move(*data)] {
            self->provider_.handleAppMessage(data, [self, id](std::optional<Bytes> reply) {
                self->send({{"op", channel::kMessageReply},
                            {"id", id},
                            {"data", reply ? nlohmann::json(base64Encode(*reply)) : nlohmann::json(nullptr)}});
            });
        });
    } else if (op == channel::kStop) {
        int reason = 0;
        // A missing or non-integer reason is passed on as StopReason::None.
        if (auto r = message.find("reason"); r != message.end() && r->is_number_integer())
            reason = r->get<int>();
        queue_.post([self, reason] {
            self->provider_.stopTunnel(static_cast<StopReason>(reason), [self] {
                self->send({{"op", channel::kStopped}});
            });
        });
    }
}

namespace {

// The descriptor the service passed under `variable`, which is then unset.
std::optional<UniqueFd> inheritedDescriptor(const char* variable)
{
    const char* text = std::getenv(variable);
    if (!text)
        return std::nullopt;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    // Accepts only a plain decimal from 0 to 1024 with nothing after it; when the value is
    // refused, the variable stays set.
    if (*end != '\0' || number < 0 || number > 1024)
        return std::nullopt;
    ::unsetenv(variable);
    return UniqueFd(static_cast<int>(number));
}

} // namespace

int kelvoExtensionMain(int, char**, const std::function<std::unique_ptr<PacketTunnelProvider>()>& factory)
{
    auto channelFd = inheritedDescriptor("KELVO_PROVIDER_CHANNEL_FD");
    // Exits with 2 when there is no channel or when the factory made no provider; the socket
    // channel, by contrast, is optional.
    if (!channelFd)
        return 2;
    UniqueFd fd = std::move(*channelFd);

    auto provider = factory();
    if (!provider)
        return 2;
    if (auto sockets = inheritedDescriptor(kSocketChannelFdVariable))
        provider->setUdpSockets(std::make_shared<UdpSocketClient>(std::move(*sockets)));
    auto channel = std::make_shared<ProviderChannel>(std::move(fd), *provider);
    std::weak_ptr<ProviderChannel> weak = channel;
    // The weak handle keeps the provider from holding the channel alive. Once the channel is gone,
    // settings requests complete with NotConnected.
    provider->setSettingsHandler([weak](std::optional<NetworkSettings> settings,
                                                  PacketTunnelProvider::SettingsCompletion completion) {
        if (auto strong = weak.lock())
            strong->requestSettings(std::move(settings), std::move(completion));
        else if (completion)
            completion(serviceError(ServiceErrorCode::NotConnected, "The service closed the channel."));
    });
    channel->run();
    // run has returned, but queued start, message or stop calls may still be running, so they are
    // waited for before the provider is destroyed.
    channel->drain();
    // The provider ends before the process: its end of life stops a running engine.
    provider.reset();
    return 0;
}

} // namespace kelvo::netext
