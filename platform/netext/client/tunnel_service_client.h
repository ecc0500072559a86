#pragma once

#include "platform/netext/client/tunnel_connection.h"
#include "platform/netext/client/tunnel_provider_configuration.h"
#include "platform/netext/common/frame_codec.h"
#include "platform/netext/common/provider_error.h"

#include <QHash>
#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>

namespace kelvo::netext {

// The host's link to the tunnel service. Every callback and signal runs on
// the thread that owns this object (the host's main thread).
class TunnelServiceClient : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<ProviderError> error)>;
    using LoadCompletion = std::function<void(QList<TunnelProviderConfiguration> configurations,
                                              std::optional<ProviderError> error)>;

    // KELVO_TUNNEL_SOCKET when set, else the system service's socket.
    static QString defaultSocketPath();

    explicit TunnelServiceClient(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~TunnelServiceClient() override;

    bool isConnected() const;

    void loadAllConfigurations(LoadCompletion completion);
    void saveConfiguration(const TunnelProviderConfiguration& configuration, Completion completion);
    void removeConfiguration(const QString& name, Completion completion);

    // The connection object of a configuration; the same object for the
    // same name. Its status is fetched at once and kept current.
    TunnelConnection* connection(const QString& name);

signals:
    // Emitted after any connection's status changed.
    void statusDidChange(kelvo::netext::TunnelConnection* connection);

private:
    friend class TunnelConnection;
    using ReplyHandler = std::function<void(const nlohmann::json& reply)>;

    bool ensureConnected();
    // False when the request could not be written.
    bool request(nlohmann::json body, ReplyHandler handler);
    void onReadyRead();
    void onDisconnected();
    void handleFrame(const std::string& body);
    void refreshStatus(TunnelConnection* connection);
    void loadConfigurationsAfter(const std::string& after, QList<TunnelProviderConfiguration> gathered,
                                 LoadCompletion completion);

    QString socketPath_;
    QLocalSocket socket_;
    FrameReader reader_;
    std::int64_t nextId_ = 1;
    std::map<std::int64_t, ReplyHandler> pending_;
    QHash<QString, TunnelConnection*> connections_;
};

} // namespace kelvo::netext
