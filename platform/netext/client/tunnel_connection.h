#pragma once

#include "platform/netext/common/provider_error.h"
#include "platform/netext/common/vpn_status.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace kelvo::netext {

class TunnelServiceClient;

// The connection of one saved configuration: its status and the
// operations on its tunnel. Owned by the TunnelServiceClient that made it.
class TunnelConnection : public QObject {
    Q_OBJECT
public:
    using MessageReply = std::function<void(std::optional<QByteArray> reply)>;

    QString name() const { return name_; }
    VpnStatus status() const { return status_; }
    // Why the tunnel last stopped or failed to start, when it did.
    std::optional<ProviderError> lastError() const { return lastError_; }

    // The result of a start shows in the status (connected, or back to
    // disconnected with lastError()). An error here means the request
    // could not be sent at all.
    std::optional<ProviderError> startTunnel();
    std::optional<ProviderError> stopTunnel();
    // Sends a provider message to the running extension. An error here
    // means it could not be sent and the reply handler will never run;
    // otherwise the handler runs once, later, on this thread, with the
    // reply bytes or with nothing (no data, a timeout, or a stopped tunnel).
    std::optional<ProviderError> sendProviderMessage(const QByteArray& message, MessageReply reply);

signals:
    void statusChanged(kelvo::netext::TunnelConnection* connection);

private:
    friend class TunnelServiceClient;
    TunnelConnection(TunnelServiceClient* client, QString name);
    void update(VpnStatus status, std::optional<ProviderError> lastError);

    QPointer<TunnelServiceClient> client_;
    QString name_;
    VpnStatus status_ = VpnStatus::Invalid;
    std::optional<ProviderError> lastError_;
};

} // namespace kelvo::netext
