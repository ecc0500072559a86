#include "platform/netext/service/tunnel_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kelvo::netext {

namespace {

constexpr int kListenBacklog = 16;
constexpr std::size_t kMaxClients = 128;
constexpr std::size_t kMaxPendingOutput = 4 * 1024 * 1024;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr int kIdleWaitMs = 1000;
constexpr const char* kResolvBackupName = "resolv.conf.saved";

} // namespace

TunnelService::TunnelService(ServiceOptions options)
    : options_(std::move(options)), store_(options_.stateDir / "configurations")
{
}

TunnelService::~TunnelService()
{
    session_.reset();
    if (listener_)
        ::unlink(options_.socketPath.c_str());
}

bool TunnelService::open(std::string& error)
{
    if (!netlink_.valid()) {
        error = "cannot open rtnetlink";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(options_.stateDir, ec);
    ::chmod(options_.stateDir.c_str(), 0700);

    auto resolvConf = std::make_unique<ResolvConfDns>(options_.resolvConf, options_.stateDir / kResolvBackupName);
    resolvConf->recover();
    switch (options_.dnsMode) {
    case DnsMode::Automatic:
        if (resolvedIsRunning())
            dns_ = makeResolvedDns();
        else
            dns_ = std::move(resolvConf);
        break;
    case DnsMode::Resolved:
        dns_ = makeResolvedDns();
        break;
    case DnsMode::ResolvConf:
        dns_ = std::move(resolvConf);
        break;
    case DnsMode::None:
        break;
    }
    TunnelNetwork::removeStaleRules(netlink_);

    environment_.netlink = &netlink_;
    environment_.dns = dns_.get();
    environment_.extensionDir = options_.extensionDir;
    environment_.interfaceTemplate = options_.interfaceTemplate;
    environment_.stopGrace = options_.stopGrace;
    environment_.messageTimeout = options_.messageTimeout;

    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (options_.socketPath.string().size() >= sizeof address.sun_path) {
        error = "socket path too long";
        return false;
    }
    std::strcpy(address.sun_path, options_.socketPath.c_str());
    ::unlink(options_.socketPath.c_str());
    if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener_.get(), kListenBacklog) != 0) {
        error = std::string("cannot listen on ") + options_.socketPath.string() + ": " + std::strerror(errno);
        return false;
    }
    // Anyone may connect; every request is checked against the caller's uid.
    ::chmod(options_.socketPath.c_str(), 0666);
    return true;
}

int TunnelService::run(const std::atomic<bool>& stopFlag)
{
    bool stopping = false;
    for (;;) {
        if (stopFlag.load() && !stopping) {
            stopping = true;
            if (session_)
                session_->stop();
        }
        if (stopping && !session_)
            return 0;

        std::vector<pollfd> fds;
        fds.push_back({listener_.get(), POLLIN, 0});
        fds.push_back({monitor_.fd(), POLLIN, 0});
        const std::size_t sessionBase = fds.size();
        fds.push_back({session_ ? session_->channelFd() : -1, POLLIN, 0});
        fds.push_back({session_ ? session_->pidFd() : -1, POLLIN, 0});
        const std::size_t clientBase = fds.size();
        std::vector<int> clientFds;
        for (const auto& [fd, client] : clients_) {
            short events = POLLIN;
            if (!client->output.empty())
                events |= POLLOUT;
            fds.push_back({fd, events, 0});
            clientFds.push_back(fd);
        }

        int timeoutMs = kIdleWaitMs;
        if (session_) {
            if (auto deadline = session_->nextDeadline()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
                timeoutMs = static_cast<int>(std::clamp<long long>(left + 1, 0, kIdleWaitMs));
            }
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR)
            return 1;

        if (fds[0].revents & POLLIN)
            acceptClient();
        if (fds[1].revents & POLLIN) {
            auto indexes = monitor_.drain();
            if (session_ && !indexes.empty())
                session_->onNetworkChange(indexes);
        }
        if (session_ && fds[sessionBase].fd >= 0 && fds[sessionBase].revents)
            session_->onChannelReadable();
        if (session_ && fds[sessionBase + 1].fd >= 0 && fds[sessionBase + 1].revents && session_->pidFd() >= 0)
            session_->onProcessExited();
        if (session_)
            session_->onTimer();
        reapFinishedSession();

        for (std::size_t i = 0; i < clientFds.size(); ++i) {
            auto it = clients_.find(clientFds[i]);
            if (it == clients_.end())
                continue;
            Client& client = *it->second;
            const short revents = fds[clientBase + i].revents;
            if (revents & (POLLIN | POLLHUP | POLLERR))
                readClient(client);
            if (!client.closing && (revents & POLLOUT))
                flushClient(client);
        }
        reapFinishedSession();
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (it->second->closing)
                it = clients_.erase(it);
            else
                ++it;
        }
    }
}

void TunnelService::reapFinishedSession()
{
    if (session_ && session_->finished())
        session_.reset();
}

void TunnelService::acceptClient()
{
    for (;;) {
        UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd)
            return;
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (clients_.size() >= kMaxClients
            || ::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
            continue;
        auto client = std::make_unique<Client>();
        client->serial = nextSerial_++;
        client->uid = credentials.uid;
        client->gid = credentials.gid;
        const int key = fd.get();
        client->fd = std::move(fd);
        clients_[key] = std::move(client);
    }
}

void TunnelService::readClient(Client& client)
{
    char chunk[kReadChunk];
    const ssize_t n = ::read(client.fd.get(), chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        client.closing = true;
        return;
    }
    client.reader.append(chunk, static_cast<std::size_t>(n));
    std::string body;
    for (;;) {
        const auto result = client.reader.next(body);
        if (result == FrameReader::Result::NeedMore)
            return;
        if (result == FrameReader::Result::Oversized) {
            // The stream cannot be resynchronised: answer, then hang up.
            sendTo(client, errorReply(std::nullopt, serviceError(ServiceErrorCode::Oversized, "The request is too large.")));
            flushClient(client);
            client.closing = true;
            return;
        }
        handleRequest(client, body);
        if (client.closing)
            return;
    }
}

void TunnelService::flushClient(Client& client)
{
    while (!client.output.empty()) {
        const ssize_t n = ::send(client.fd.get(), client.output.data(), client.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            client.closing = true;
            return;
        }
        client.output.erase(0, static_cast<std::size_t>(n));
    }
}

void TunnelService::sendTo(Client& client, const nlohmann::json& body)
{
    if (client.closing)
        return;
    client.output += encodeFrame(body.dump());
    if (client.output.size() > kMaxPendingOutput) {
        client.closing = true; // a client that never reads is dropped
        return;
    }
    flushClient(client);
}

void TunnelService::sendToSerial(std::uint64_t serial, const nlohmann::json& body)
{
    for (auto& [fd, client] : clients_) {
        if (client->serial == serial) {
            sendTo(*client, body);
            return;
        }
    }
}

TunnelSession* TunnelService::sessionFor(uid_t owner, const std::string& name) const
{
    if (session_ && session_->owner() == owner && session_->name() == name)
        return session_.get();
    return nullptr;
}

nlohmann::json TunnelService::statusJson(uid_t owner, const std::string& name) const
{
    VpnStatus status = VpnStatus::Invalid;
    std::optional<ProviderError> error;
    if (const auto* session = sessionFor(owner, name)) {
        status = session->status();
        error = session->lastError();
    } else if (store_.load(owner, name)) {
        status = VpnStatus::Disconnected;
    }
    if (!error) {
        if (auto it = lastErrors_.find({owner, name}); it != lastErrors_.end())
            error = it->second;
    }
    return {{"status", static_cast<int>(status)}, {"lastError", providerErrorToJson(error)}};
}

void TunnelService::broadcastStatus(uid_t owner, const std::string& name, VpnStatus status,
                                    const std::optional<ProviderError>& error)
{
    if (error)
        lastErrors_[{owner, name}] = *error;
    const nlohmann::json event = {{"event", "status"},
                                  {"name", name},
                                  {"status", static_cast<int>(status)},
                                  {"lastError", providerErrorToJson(error)}};
    for (auto& [fd, client] : clients_) {
        if (client->subscribed && client->uid == owner)
            sendTo(*client, event);
    }
}

void TunnelService::handleRequest(Client& client, const std::string& body)
{
    auto decoded = decodeServiceRequest(body);
    if (auto* failure = std::get_if<RequestDecodeError>(&decoded)) {
        sendTo(client, errorReply(failure->id, serviceError(ServiceErrorCode::Malformed, failure->message)));
        return;
    }
    const auto& request = std::get<ServiceRequest>(decoded);
    const uid_t uid = client.uid;
    auto fail = [&](ServiceErrorCode code, const char* message) {
        sendTo(client, errorReply(request.id, serviceError(code, message)));
    };

    switch (request.op) {
    case RequestOp::List: {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& configuration : store_.list(uid)) {
            auto entry = tunnelConfigurationToJson(configuration);
            entry.update(statusJson(uid, configuration.name));
            list.push_back(std::move(entry));
        }
        auto reply = okReply(request.id);
        reply["configurations"] = std::move(list);
        sendTo(client, reply);
        return;
    }
    case RequestOp::Save:
        if (!store_.save(uid, *request.configuration))
            return fail(ServiceErrorCode::Internal, "The configuration could not be saved.");
        sendTo(client, okReply(request.id));
        return;
    case RequestOp::Remove:
        if (sessionFor(uid, request.name))
            return fail(ServiceErrorCode::Busy, "The tunnel of this configuration is running.");
        if (!store_.remove(uid, request.name))
            return fail(ServiceErrorCode::NotFound, "No such configuration.");
        lastErrors_.erase({uid, request.name});
        sendTo(client, okReply(request.id));
        return;
    case RequestOp::Start: {
        auto configuration = store_.load(uid, request.name);
        if (!configuration)
            return fail(ServiceErrorCode::NotFound, "No such configuration.");
        if (session_)
            return fail(ServiceErrorCode::Busy, "A tunnel is already running.");
        lastErrors_.erase({uid, request.name});
        const std::string name = request.name;
        session_ = std::make_unique<TunnelSession>(environment_, uid, client.gid, std::move(*configuration),
                                                   [this](const TunnelSession& s) {
                                                       broadcastStatus(s.owner(), s.name(), s.status(),
                                                                       s.status() == VpnStatus::Disconnected ? s.lastError()
                                                                                                             : std::nullopt);
                                                   });
        if (auto error = session_->start(request.sessionBusAddress)) {
            lastErrors_[{uid, name}] = *error;
            session_.reset();
            sendTo(client, errorReply(request.id, *error));
            return;
        }
        sendTo(client, okReply(request.id));
        return;
    }
    case RequestOp::Stop:
        if (auto* session = sessionFor(uid, request.name))
            session->stop();
        else if (!store_.load(uid, request.name))
            return fail(ServiceErrorCode::NotFound, "No such configuration.");
        sendTo(client, okReply(request.id));
        return;
    case RequestOp::Status: {
        auto reply = okReply(request.id);
        reply.update(statusJson(uid, request.name));
        sendTo(client, reply);
        return;
    }
    case RequestOp::Message: {
        auto* session = sessionFor(uid, request.name);
        if (!session)
            return fail(ServiceErrorCode::NotConnected, "The tunnel is not connected.");
        const std::uint64_t serial = client.serial;
        const std::int64_t id = request.id;
        auto error = session->sendMessage(request.data, [this, serial, id](std::optional<Bytes> data,
                                                                           std::optional<ProviderError> failure) {
            if (failure) {
                sendToSerial(serial, errorReply(id, *failure));
                return;
            }
            auto reply = okReply(id);
            reply["data"] = data ? nlohmann::json(base64Encode(*data)) : nlohmann::json(nullptr);
            sendToSerial(serial, reply);
        });
        if (error)
            sendTo(client, errorReply(request.id, *error));
        return;
    }
    case RequestOp::Subscribe:
        client.subscribed = true;
        sendTo(client, okReply(request.id));
        return;
    }
}

} // namespace kelvo::netext
