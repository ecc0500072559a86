/*
 * Keeps one local-socket connection to the tunnel service and multiplexes JSON requests over it.
 * Each request gets a fresh id and is written as one frame, and its handler waits in pending_
 * until a reply carrying that id comes back. Incoming bytes go through a FrameReader, and each
 * complete frame is either a status event, routed to the TunnelConnection with that name, or a
 * reply, which removes and runs its handler. Every request reconnects first if needed, and each
 * new connection subscribes again and refreshes every known tunnel. On disconnect, every waiting
 * handler gets a failure reply and every connection falls to Invalid.
 */
#include "platform/netext/client/tunnel_service_client.h"

#include "platform/netext/common/service_protocol.h"
#include "platform/netext/common/tunnel_configuration.h"

namespace kelvo::netext {

namespace {

constexpr const char* kSystemSocket = "/run/kelvo-tunneld.sock";
constexpr int kConnectWaitMs = 1000;

nlohmann::json configurationToJson(const TunnelProviderConfiguration& configuration)
{
    TunnelConfiguration out;
    out.name = configuration.name.toStdString();
    out.extension = configuration.extension.toStdString();
    for (auto it = configuration.providerConfiguration.cbegin(); it != configuration.providerConfiguration.cend(); ++it) {
        // QByteArray values stay bytes, and every other variant type is stored as its toString()
        // text, so an int 5 becomes the string "5".
        if (it.value().typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = it.value().toByteArray();
            out.providerConfiguration[it.key().toStdString()] = Bytes(bytes.begin(), bytes.end());
        } else {
            out.providerConfiguration[it.key().toStdString()] = it.value().toString().toStdString();
        }
    }
    return tunnelConfigurationToJson(out);
}

TunnelProviderConfiguration configurationFromJson(const nlohmann::json& json)
{
    TunnelProviderConfiguration out;
    auto parsed = tunnelConfigurationFromJson(json);
    // An entry that does not parse becomes a default configuration instead of being skipped, so
    // the list keeps one element per listed entry.
    if (!parsed)
        return out;
    out.name = QString::fromStdString(parsed->name);
    out.extension = QString::fromStdString(parsed->extension);
    for (const auto& [key, value] : parsed->providerConfiguration) {
        if (const auto* bytes = std::get_if<Bytes>(&value))
            out.providerConfiguration.insert(QString::fromStdString(key),
                                             QByteArray(reinterpret_cast<const char*>(bytes->data()),
                                                        static_cast<qsizetype>(bytes->size())));
        else
            out.providerConfiguration.insert(QString::fromStdString(key), QString::fromStdString(std::get<std::string>(value)));
    }
    return out;
}

std::optional<ProviderError> errorOf(const nlohmann::json& reply)
{
    if (reply.value("ok", false))
        return std::nullopt;
    auto error = reply.contains("error") ? providerErrorFromJson(reply["error"]) : std::nullopt;
    return error ? error : std::optional<ProviderError>(serviceError(ServiceErrorCode::Internal, "Request failed."));
}

ProviderError notReachable()
{
    return serviceError(ServiceErrorCode::NotConnected, "The tunnel service is not reachable.");
}

} // namespace

QString TunnelServiceClient::defaultSocketPath()
{
    const QByteArray configured = qgetenv("KELVO_TUNNEL_SOCKET");
    return configured.isEmpty() ? QString::fromLatin1(kSystemSocket) : QString::fromLocal8Bit(configured);
}

TunnelServiceClient::TunnelServiceClient(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath))
{
    connect(&socket_, &QLocalSocket::readyRead, this, &TunnelServiceClient::onReadyRead);
    connect(&socket_, &QLocalSocket::disconnected, this, &TunnelServiceClient::onDisconnected);
    // This blocks for up to kConnectWaitMs. A failure here is not fatal, because every later
    // request tries to connect again.
    ensureConnected();
}

TunnelServiceClient::~TunnelServiceClient()
{
    // The socket's signals are detached first, so nothing it emits while it is destroyed after
    // this body can reach this object's slots.
    socket_.disconnect(this);
}

bool TunnelServiceClient::isConnected() const
{
    return socket_.state() == QLocalSocket::ConnectedState;
}

bool TunnelServiceClient::ensureConnected()
{
    if (isConnected())
        return true;
    // The old socket is dropped and the reader reset, so no half-read frame from the previous
    // connection mixes with the new stream.
    socket_.abort();
    reader_ = FrameReader{};
    socket_.connectToServer(socketPath_);
    if (!socket_.waitForConnected(kConnectWaitMs))
        return false;
    // Status events first, then the current status of every known connection.
    request({{"op", "subscribe"}}, [](const nlohmann::json&) {});
    // These nested requests find the socket already connected, so they do not start another
    // connect.
    for (auto* connection : std::as_const(connections_))
        refreshStatus(connection);
    return true;
}

bool TunnelServiceClient::request(nlohmann::json body, ReplyHandler handler)
{
    if (!ensureConnected())
        return false;
    // Ids start at 1 and only grow, so each reply matches at most one pending handler.
    const std::int64_t id = nextId_++;
    body["id"] = id;
    const std::string frame = encodeFrame(body.dump());
    // After a short write the handler is never stored and will never run, so each caller reports
    // the failure itself.
    if (socket_.write(frame.data(), static_cast<qint64>(frame.size())) != static_cast<qint64>(frame.size()))
        return false;
    socket_.flush();
    pending_[id] = std::move(handler);
    return true;
}

void TunnelServiceClient::onReadyRead()
{
    const QByteArray data = socket_.readAll();
    reader_.append(data.constData(), static_cast<std::size_t>(data.size()));
    std::string body;
    // One read can hold several frames or only part of one. The loop hands out every complete
    // frame and leaves the rest in reader_ for the next readyRead.
    for (;;) {
        const auto result = reader_.next(body);
        if (result == FrameReader::Result::NeedMore)
            return;
        // After an oversized frame the stream cannot be read further, so the socket is aborted and
        // onDisconnected runs directly to fail every waiting request.
        if (result == FrameReader::Result::Oversized) {
            socket_.abort();
            onDisconnected();
            return;
        }
        handleFrame(body);
    }
}

void TunnelServiceClient::handleFrame(const std::string& body)
{
    auto message = nlohmann::json::parse(body, nullptr, false);
    // Frames that do not parse, or are not objects, are dropped without answering any handler.
    if (message.is_discarded() || !message.is_object())
        return;
    if (message.value("event", std::string()) == "status") {
        const QString name = QString::fromStdString(message.value("name", std::string()));
        const auto status = message.value("status", 0LL);
        // Events are ignored for names never asked for through connection() and for status numbers
        // that isValidStatusNumber rejects.
        if (auto* connection = connections_.value(name); connection && isValidStatusNumber(status))
            connection->update(static_cast<VpnStatus>(status),
                               message.contains("lastError") ? providerErrorFromJson(message["lastError"]) : std::nullopt);
        return;
    }
    if (!message.contains("id") || !message["id"].is_number_integer())
        return;
    auto it = pending_.find(message["id"].get<std::int64_t>());
    if (it == pending_.end())
        return;
    // The handler leaves the map before it runs, because it may send new requests that change
    // pending_, as the paged list load does.
    auto handler = std::move(it->second);
    pending_.erase(it);
    if (handler)
        handler(message);
}

void TunnelServiceClient::onDisconnected()
{
    // Every request in flight gets its answer: a failure.
    auto pending = std::move(pending_);
    pending_.clear();
    const nlohmann::json failure = errorReply(std::nullopt, notReachable());
    for (auto& [id, handler] : pending) {
        if (handler)
            handler(failure);
    }
    for (auto* connection : std::as_const(connections_))
        connection->update(VpnStatus::Invalid, std::nullopt);
}

void TunnelServiceClient::refreshStatus(TunnelConnection* connection)
{
    QPointer<TunnelConnection> target(connection);
    request({{"op", "status"}, {"name", connection->name().toStdString()}}, [target](const nlohmann::json& reply) {
        // A failed status reply leaves the connection's status as it was.
        if (!target || !reply.value("ok", false))
            return;
        const auto status = reply.value("status", 0LL);
        if (isValidStatusNumber(status))
            target->update(static_cast<VpnStatus>(status),
                           reply.contains("lastError") ? providerErrorFromJson(reply["lastError"]) : std::nullopt);
    });
}

TunnelConnection* TunnelServiceClient::connection(const QString& name)
{
    if (auto* existing = connections_.value(name))
        return existing;
    auto* created = new TunnelConnection(this, name);
    connections_.insert(name, created);
    if (isConnected())
        refreshStatus(created);
    else
        ensureConnected(); // fetches the status of every connection once it connects
    return created;
}

void TunnelServiceClient::loadAllConfigurations(LoadCompletion completion)
{
    loadConfigurationsAfter(std::string(), {}, std::move(completion));
}

// The service answers "list" in pages that each fit a frame; they are
// gathered here, one request after the other.
void TunnelServiceClient::loadConfigurationsAfter(const std::string& after, QList<TunnelProviderConfiguration> gathered,
                                                  LoadCompletion completion)
{
    QPointer<TunnelServiceClient> self(this);
    // gathered and completion are captured by copy, and the mutable lambda appends each page to
    // its copy, so every reply carries the whole state on to the next request.
    const bool sent = request({{"op", "list"}, {"after", after}}, [self, gathered, completion](const nlohmann::json& reply) mutable {
        // An error on any page drops the pages gathered so far, and the completion gets only the
        // error.
        if (auto error = errorOf(reply)) {
            completion({}, error);
            return;
        }
        std::string last;
        if (auto it = reply.find("configurations"); it != reply.end() && it->is_array()) {
            for (const auto& entry : *it) {
                gathered.append(configurationFromJson(entry));
                // The last name of a page is the cursor for the next request. A page ending with
                // "b" leads to a request with "after" set to "b".
                last = entry.value("name", std::string());
            }
        }
        // Loading stops when the service reports no more pages, when a page has no name to
        // continue from, or when the client is gone. The completion then gets everything gathered.
        if (reply.value("more", false) && !last.empty() && self) {
            self->loadConfigurationsAfter(last, std::move(gathered), std::move(completion));
            return;
        }
        completion(gathered, std::nullopt);
    });
    // When a later page cannot be sent, this runs inside the previous page's reply handler.
    if (!sent)
        completion({}, notReachable());
}

void TunnelServiceClient::saveConfiguration(const TunnelProviderConfiguration& configuration, Completion completion)
{
    // The completion runs once with the reply's error, or right away when the request cannot be
    // written.
    const bool sent = request({{"op", "save"}, {"configuration", configurationToJson(configuration)}},
                             [completion](const nlohmann::json& reply) { completion(errorOf(reply)); });
    if (!sent)
        completion(notReachable());
}

void TunnelServiceClient::removeConfiguration(const QString& name, Completion completion)
{
    const bool sent = request({{"op", "remove"}, {"name", name.toStdString()}},
                             [completion](const nlohmann::json& reply) { completion(errorOf(reply)); });
    if (!sent)
        completion(notReachable());
}

} // namespace kelvo::netext
