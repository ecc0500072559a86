/*
 * Turns the operations on one saved tunnel into requests sent through the owning
 * TunnelServiceClient, and keeps that tunnel's status and last error as the client reports them.
 * Start, stop and provider messages each write one JSON request tagged with the tunnel's name, and
 * their return value says only whether the write happened. Replies arrive later through callbacks.
 * Status changes come back through update(), which the client also calls for status events.
 */
#include "platform/netext/client/tunnel_connection.h"

#include "platform/netext/client/tunnel_service_client.h"
#include "platform/netext/common/base64.h"
#include "platform/netext/common/service_protocol.h"

namespace kelvo::netext {

namespace {

ProviderError notReachable()
{
    return serviceError(ServiceErrorCode::NotConnected, "The tunnel service is not reachable.");
}

std::optional<ProviderError> errorOf(const nlohmann::json& reply)
{
    if (reply.value("ok", false))
        return std::nullopt;
    auto error = reply.contains("error") ? providerErrorFromJson(reply["error"]) : std::nullopt;
    // A failed reply without a readable error still yields an Internal error, so a failure is
    // never taken for success.
    return error ? error : std::optional<ProviderError>(serviceError(ServiceErrorCode::Internal, "Request failed."));
}

} // namespace

TunnelConnection::TunnelConnection(TunnelServiceClient* client, QString name)
    : QObject(client), client_(client), name_(std::move(name))
{
}

void TunnelConnection::update(VpnStatus status, std::optional<ProviderError> lastError)
{
    const bool changed = status != status_;
    status_ = status;
    // An update that brings no error keeps the previous one, and a new Connecting status clears
    // it, so lastError() still explains a stop until the next connect attempt.
    if (lastError || status == VpnStatus::Connecting)
        lastError_ = std::move(lastError);
    // Signals fire only on a real status change. An error that arrives with the same status
    // updates lastError() without notifying anyone.
    if (changed) {
        emit statusChanged(this);
        if (client_)
            emit client_->statusDidChange(this);
    }
}

std::optional<ProviderError> TunnelConnection::startTunnel()
{
    if (!client_)
        return notReachable();
    nlohmann::json body = {{"op", "start"}, {"name", name_.toStdString()}};
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus.isEmpty())
        body["sessionBus"] = bus.toStdString();
    // The reply may come after this connection is destroyed. The QPointer is null then, and the
    // reply is dropped.
    QPointer<TunnelConnection> self(this);
    const bool sent = client_->request(std::move(body), [self](const nlohmann::json& reply) {
        if (!self)
            return;
        // A successful start reply changes nothing here, because later statuses arrive through
        // update(). A refusal moves the tunnel back to Disconnected with the service's error.
        if (auto error = errorOf(reply))
            self->update(VpnStatus::Disconnected, error);
    });
    return sent ? std::nullopt : std::optional<ProviderError>(notReachable());
}

std::optional<ProviderError> TunnelConnection::stopTunnel()
{
    if (!client_)
        return notReachable();
    const bool sent = client_->request({{"op", "stop"}, {"name", name_.toStdString()}}, [](const nlohmann::json&) {});
    return sent ? std::nullopt : std::optional<ProviderError>(notReachable());
}

std::optional<ProviderError> TunnelConnection::sendProviderMessage(const QByteArray& message, MessageReply reply)
{
    if (!client_)
        return notReachable();
    // Messages go out only while Connected or Reasserting. In any other state the reply handler is
    // never called.
    if (status_ != VpnStatus::Connected && status_ != VpnStatus::Reasserting)
        return serviceError(ServiceErrorCode::NotConnected, "The tunnel is not connected.");
    const Bytes data(message.begin(), message.end());
    const bool sent = client_->request({{"op", "message"}, {"name", name_.toStdString()}, {"data", base64Encode(data)}},
                                       [reply = std::move(reply)](const nlohmann::json& answer) {
                                           if (!reply)
                                               return;
                                           auto it = answer.find("data");
                                           // A failed reply, a missing or non-string data field,
                                           // or bad base64 all reach the handler as nullopt, so
                                           // the handler runs once for any reply that arrives.
                                           if (!answer.value("ok", false) || it == answer.end() || !it->is_string()) {
                                               reply(std::nullopt);
                                               return;
                                           }
                                           auto bytes = base64Decode(it->get_ref<const std::string&>());
                                           if (!bytes) {
                                               reply(std::nullopt);
                                               return;
                                           }
                                           reply(QByteArray(reinterpret_cast<const char*>(bytes->data()),
                                                            static_cast<qsizetype>(bytes->size())));
                                       });
    return sent ? std::nullopt : std::optional<ProviderError>(notReachable());
}

} // namespace kelvo::netext
