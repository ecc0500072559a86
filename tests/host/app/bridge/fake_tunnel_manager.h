/*
 * A TunnelManager whose answers come from public fields and whose calls are counted or queued.
 * Provider messages and removal requests are stored with their callbacks. reply and
 * completeRemoval finish the oldest one first, so the test decides when and how the asynchronous
 * work ends. Each of the two needs at least one queued item.
 */
#pragma once

#include "tunnel_manager.h"

#include <deque>
#include <vector>

namespace kelvo::bridge::testing {

// A held configuration whose status, replies and removal the test controls.
class FakeTunnelManager final : public TunnelManager {
public:
    std::optional<QVariantMap> configuration;
    TunnelStatus currentStatus = TunnelStatus::Disconnected;
    bool providerSession = true;
    bool sendFails = false;
    // Status the connection moves to when asked to stop; nothing keeps it.
    std::optional<TunnelStatus> statusAfterStop;

    int startCalls = 0;
    int stopCalls = 0;
    std::vector<QByteArray> sentMessages;
    std::deque<MessageReply> pendingReplies;
    std::deque<RemovalCompletion> pendingRemovals;

    std::optional<QVariantMap> providerConfiguration() const override { return configuration; }
    TunnelStatus status() const override { return currentStatus; }
    bool isProviderSession() const override { return providerSession; }
    void startTunnel() override { ++startCalls; }
    void stopTunnel() override {
        ++stopCalls;
        // Status changes only when statusAfterStop is set; otherwise it stays as it was.
        if (statusAfterStop)
            currentStatus = *statusAfterStop;
    }
    bool sendProviderMessage(const QByteArray& message, MessageReply reply) override {
        // With sendFails set, the message is neither recorded nor queued and false is returned.
        if (sendFails)
            return false;
        sentMessages.push_back(message);
        pendingReplies.push_back(std::move(reply));
        return true;
    }
    void removeFromPreferences(RemovalCompletion completion) override {
        pendingRemovals.push_back(std::move(completion));
    }

    // Answers the oldest outstanding provider message.
    void reply(std::optional<QByteArray> data) {
        MessageReply handler = std::move(pendingReplies.front());
        pendingReplies.pop_front();
        handler(std::move(data));
    }
    void completeRemoval(bool removed) {
        RemovalCompletion completion = std::move(pendingRemovals.front());
        pendingRemovals.pop_front();
        completion(removed);
    }
};

} // namespace kelvo::bridge::testing
