/*
 * Runs the tunnel daemon's single-threaded event loop: a Unix socket that any local user may
 * connect to, framed JSON requests served per connection, and at most one TunnelSession at a time.
 * open() must succeed before run(): it checks rtnetlink, restores DNS state and policy rules left
 * by a run that died, and fills environment_, which every session receives. Each pass of run()
 * polls the listener, an eventfd that sessions use to wake it, the session's channel and process
 * descriptors and every client, then dispatches to them and drops closed or idle connections.
 * Requests act only on configurations of the caller's uid, and answers to extension messages
 * arrive later through callbacks keyed by client serial.
 */
#include "platform/netext/service/tunnel_service.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace kelvo::netext {

namespace {

constexpr int kListenBacklog = 16;
// Connections of everyone but root, together.
constexpr std::size_t kMaxClients = 128;
// Replies and events queued for one client that does not read them.
constexpr std::size_t kMaxClientOutput = 4 * kMaxFrameBytes;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr const char* kResolvBackupName = "resolv.conf.saved";
constexpr std::size_t kNameLookupBuffer = 16 * 1024;

// A group given as a number is used as the gid directly: "27" yields 27 with no lookup. A name
// goes through getgrnam_r; an unknown name, or a record larger than the buffer (ERANGE), yields
// nothing.
std::optional<gid_t> lookUpGroup(const std::string& group)
{
    gid_t number = 0;
    const auto [end, failure] = std::from_chars(group.data(), group.data() + group.size(), number);
    if (!group.empty() && failure == std::errc() && end == group.data() + group.size())
        return number;
    ::group entry{};
    ::group* found = nullptr;
    std::vector<char> buffer(kNameLookupBuffer);
    if (::getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

// Only builds the usermod hint in startRefusal; a uid with no passwd entry gets the literal
// placeholder instead of failing the reply.
std::string userName(uid_t uid)
{
    ::passwd entry{};
    ::passwd* found = nullptr;
    std::vector<char> buffer(kNameLookupBuffer);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return "USER";
    return found->pw_name;
}

// Supplementary groups of the connecting process. The first try has room for 64 groups; on ERANGE
// the kernel reports the size it needs, so with 100 groups size becomes 400 bytes, the vector
// grows to 100 entries and the call is retried. Any other failure yields no groups, leaving only
// the primary gid for mayStartTunnels.
std::vector<gid_t> peerGroups(int fd)
{
    std::vector<gid_t> groups(64);
    socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) != 0) {
        if (errno != ERANGE)
            return {};
        groups.resize(size / sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) != 0)
            return {};
    }
    // Trims to the count actually returned; 64 slots holding 3 groups become 3 entries.
    groups.resize(size / sizeof(gid_t));
    return groups;
}

} // namespace

TunnelService::TunnelService(ServiceOptions options)
    : options_(std::move(options)), store_(options_.stateDir / "configurations")
{
}

TunnelService::~TunnelService()
{
    // The session is released before anything else, while the netlink, DNS and log members that
    // environment_ points to are still alive.
    session_.reset();
    // The socket file is removed only when a listening socket was created, so a failed open before
    // that point leaves any file at the path untouched.
    if (listener_)
        ::unlink(options_.socketPath.c_str());
}

bool TunnelService::open(std::string& error)
{
    if (!netlink_.valid()) {
        error = "cannot open rtnetlink";
        return false;
    }
    // Without the admin group the service still runs; mayStartTunnels then lets only root start
    // tunnels.
    adminGid_ = lookUpGroup(options_.adminGroup);
    if (!adminGid_)
        std::fprintf(stderr, "kelvo-tunneld: no group %s; only root can start tunnels\n", options_.adminGroup.c_str());
    std::error_code ec;
    std::filesystem::create_directories(options_.stateDir, ec);
    ::chmod(options_.stateDir.c_str(), 0700);

    auto resolvConf = std::make_unique<ResolvConfDns>(options_.resolvConf, options_.stateDir / kResolvBackupName);
    // Recovery runs before the DNS mode is chosen, so a resolv.conf left changed by a run that
    // died is restored even when this run uses resolved or no DNS handling.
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
    // Runs before any session exists, so only rules left by an earlier run can be removed.
    TunnelNetwork::removeStaleRules(netlink_);

    if (!options_.extensionLog.empty()) {
        // O_NOFOLLOW refuses a symlink at the log path, and 0600 applies only when the file is
        // created here.
        extensionLog_.reset(::open(options_.extensionLog.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!extensionLog_) {
            error = "cannot open " + options_.extensionLog.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    // Non-blocking so that run() can drain it without stalling; wake() writes to it from session
    // callbacks.
    wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_) {
        error = std::string("cannot create the loop's wake-up: ") + std::strerror(errno);
        return false;
    }
    environment_.extensionOutputFd = extensionLog_.get();
    environment_.netlink = &netlink_;
    environment_.dns = dns_.get();
    environment_.extensionDir = options_.extensionDir;
    environment_.interfaceTemplate = options_.interfaceTemplate;
    // environment_ holds raw pointers to members of this service and a callback capturing this, so
    // every session must be gone before the service is destroyed, which the destructor ensures.
    environment_.wakeLoop = [this] { wake(); };
    environment_.tunOffloads = options_.tunOffloads;
    environment_.stopGrace = options_.stopGrace;
    environment_.messageTimeout = options_.messageTimeout;
    // Channel stalls use the same limit as message timeouts.
    environment_.channelStall = options_.messageTimeout;

    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, so a path as long as the array or
    // longer is refused.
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
    std::optional<Clock::time_point> shutdownDeadline;
    for (;;) {
        // The stop is requested only once, when the flag is first seen; later passes only watch
        // the deadline.
        if (stopFlag.load() && !shutdownDeadline) {
            // Ask the extension to stop; one that takes too long is killed.
            shutdownDeadline = Clock::now() + options_.shutdownGrace;
            if (session_)
                session_->stop();
        }
        // Past the grace period the session is destroyed outright, which ends the loop on the next
        // check.
        if (shutdownDeadline && session_ && Clock::now() >= *shutdownDeadline)
            session_.reset();
        if (shutdownDeadline && !session_)
            return 0;

        // Layout of the poll set: 0 is the listener, 1 the wake-up eventfd, 2 the session's
        // channel, 3 its process descriptor, and each client follows. Entries with fd -1 are
        // ignored by poll, which keeps the indices fixed when there is no session.
        std::vector<pollfd> fds;
        fds.push_back({listener_.get(), POLLIN, 0});
        fds.push_back({wake_.get(), POLLIN, 0});
        const std::size_t sessionBase = fds.size();
        fds.push_back({session_ ? session_->channelFd() : -1, session_ ? session_->channelEvents() : short{0}, 0});
        fds.push_back({session_ ? session_->pidFd() : -1, POLLIN, 0});
        const std::size_t clientBase = fds.size();
        // Client descriptors are recorded because handlers below may mark or add clients; results
        // are matched back by these fds.
        std::vector<int> clientFds;
        for (const auto& [fd, client] : clients_) {
            // A client whose replies pile up is not read until it reads them.
            short events = client->output.size() < kMaxFrameBytes ? POLLIN : 0;
            if (!client->output.empty())
                events |= POLLOUT;
            fds.push_back({fd, events, 0});
            clientFds.push_back(fd);
        }

        // Sleep until something arrives or the next deadline is due: an idle
        // service with an idle tunnel wakes for nothing.
        std::optional<Clock::time_point> wakeAt = nextClientDeadline();
        auto consider = [&wakeAt](std::optional<Clock::time_point> t) {
            if (t && (!wakeAt || *t < *wakeAt))
                wakeAt = t;
        };
        if (session_)
            consider(session_->nextDeadline());
        consider(shutdownDeadline);
        int timeoutMs = -1;
        if (wakeAt) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*wakeAt - Clock::now()).count();
            // duration_cast truncates, so 2.7 ms left gives 2; adding 1 makes 3 and keeps poll
            // from waking just before the deadline and spinning. A deadline already past clamps to
            // 0, a far one to INT_MAX.
            timeoutMs = static_cast<int>(std::clamp<long long>(left + 1, 0, std::numeric_limits<int>::max()));
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR)
            return 1;
        // The eventfd is drained so it does not stay readable and make every following poll return
        // at once.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            while (::read(wake_.get(), &count, sizeof count) > 0) {
            }
        }

        if (fds[0].revents & POLLIN)
            acceptClients();
        // Called on every pass, not only when a polled descriptor fired.
        if (session_)
            session_->noticeSocketRequests();
        const short channelEvents = fds[sessionBase].fd >= 0 ? fds[sessionBase].revents : short{0};
        // revents are used only while the session's channel is still the descriptor that was
        // polled, since an earlier handler in this pass may have closed or replaced it.
        if (session_ && (channelEvents & POLLOUT) && session_->channelFd() == fds[sessionBase].fd)
            session_->onChannelWritable();
        if (session_ && (channelEvents & (POLLIN | POLLHUP | POLLERR)) && session_->channelFd() == fds[sessionBase].fd)
            session_->onChannelReadable();
        // A pidFd of -1 means the exit was already handled, so a stale revents is not delivered
        // twice.
        if (session_ && fds[sessionBase + 1].fd >= 0 && fds[sessionBase + 1].revents && session_->pidFd() >= 0)
            session_->onProcessExited();
        if (session_)
            session_->onTimer();
        // Reaped here and again after the clients, since serving their requests can change the
        // session too.
        reapFinishedSession();

        for (std::size_t i = 0; i < clientFds.size(); ++i) {
            // A client missing from the map is skipped rather than indexed.
            auto it = clients_.find(clientFds[i]);
            if (it == clients_.end())
                continue;
            Client& client = *it->second;
            const short revents = fds[clientBase + i].revents;
            if (revents & (POLLIN | POLLHUP | POLLERR))
                readClient(client);
            if (!client.closing && (revents & POLLOUT)) {
                flushClient(client);
                // Reading pauses while output is full, so requests already buffered resume once a
                // flush makes room.
                serveBufferedRequests(client);
            }
        }
        reapFinishedSession();
        dropIdleClients();
        // Closing clients are erased only here, after every handler of the pass has run, so no
        // reference held above outlives its client.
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

void TunnelService::acceptClients()
{
    for (;;) {
        // Accepts until the non-blocking listener has no more pending connections.
        UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd)
            return;
        ucred credentials{};
        socklen_t size = sizeof credentials;
        // A connection whose credentials cannot be read is closed when fd leaves scope, without a
        // reply.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
            continue;
        if (auto refusal = admissionRefusal(credentials.uid)) {
            // Best effort, never waiting: the refusal, then the hang-up.
            const std::string frame = encodeFrame(errorReply(std::nullopt, *refusal).dump());
            (void)!::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->serial = nextSerial_++;
        client->uid = credentials.uid;
        client->gid = credentials.gid;
        client->groups = peerGroups(fd.get());
        client->lastActivity = Clock::now();
        // The key is read before fd is moved into the client.
        const int key = fd.get();
        client->fd = std::move(fd);
        clients_[key] = std::move(client);
    }
}

// Root is always let in, so that an administrator can act whatever other
// accounts hold; everyone else shares out a bounded number of connections.
std::optional<ProviderError> TunnelService::admissionRefusal(uid_t uid) const
{
    // Root's connections are neither limited nor counted toward anyone's limits. With
    // maxConnectionsPerUser of 4, a user holding 4 connections is refused a fifth; any non-root
    // user is refused once non-root connections reach 128.
    if (uid == 0)
        return std::nullopt;
    std::size_t total = 0;
    std::size_t mine = 0;
    for (const auto& [fd, client] : clients_) {
        if (client->uid == 0)
            continue;
        ++total;
        mine += client->uid == uid ? 1 : 0;
    }
    if (mine >= options_.maxConnectionsPerUser)
        return serviceError(ServiceErrorCode::Busy, "Too many connections from this user; close some and try again.");
    if (total >= kMaxClients)
        return serviceError(ServiceErrorCode::Busy, "The tunnel service has too many connections; try again later.");
    return std::nullopt;
}

bool TunnelService::mayStartTunnels(const Client& client) const
{
    if (client.uid == 0)
        return true;
    if (!adminGid_)
        return false;
    // Membership comes from the credentials and groups captured at connect time, so a group change
    // takes effect only on a new connection, as the refusal text says.
    return client.gid == *adminGid_ || std::find(client.groups.begin(), client.groups.end(), *adminGid_) != client.groups.end();
}

ProviderError TunnelService::startRefusal(uid_t uid) const
{
    const std::string& group = options_.adminGroup;
    return serviceError(ServiceErrorCode::PermissionDenied,
                        "Starting a tunnel needs root or membership of the group " + group
                            + ". An administrator can add you with: usermod -aG " + group + " " + userName(uid)
                            + " (then log in again).");
}

// Connections that hold a place without using it: sent nothing for the
// idle timeout (a subscriber only waits for events, and is kept), or left
// their replies unread for as long.
std::optional<Clock::time_point> TunnelService::nextClientDeadline() const
{
    // The exemptions here must match dropIdleClients, or poll would wake at a deadline that drops
    // no one, or a client would be dropped late.
    std::optional<Clock::time_point> next;
    for (const auto& [fd, client] : clients_) {
        const bool waiting = client->subscribed && client->output.empty();
        // A client awaiting a message reply is exempt while the extension answers.
        if (waiting || client->repliesDue != 0)
            continue;
        const auto due = client->lastActivity + options_.clientIdleTimeout;
        if (!next || due < *next)
            next = due;
    }
    return next;
}

void TunnelService::wake() const
{
    const std::uint64_t one = 1;
    // A failed write is ignored: the eventfd refuses a write only when its counter is already
    // nonzero, and then the loop is already woken.
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
}

void TunnelService::dropIdleClients()
{
    const auto now = Clock::now();
    for (auto& [fd, client] : clients_) {
        const bool waiting = client->subscribed && client->output.empty();
        if (!waiting && client->repliesDue == 0 && now - client->lastActivity >= options_.clientIdleTimeout)
            client->closing = true;
    }
}

void TunnelService::readClient(Client& client)
{
    // With output at or past one frame, requests are not read; peeking one byte distinguishes a
    // hang-up (recv returns 0) from data that must wait.
    if (client.output.size() >= kMaxFrameBytes && !client.closing) {
        // Only a hang-up is of interest while its replies pile up.
        char probe;
        if (::recv(client.fd.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
            client.closing = true;
        return;
    }
    char chunk[kReadChunk];
    const ssize_t n = ::read(client.fd.get(), chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // End of stream or a read error closes the client; EINTR and EAGAIN only wait for the next
    // pass.
    if (n <= 0) {
        client.closing = true;
        return;
    }
    client.reader.append(chunk, static_cast<std::size_t>(n));
    serveBufferedRequests(client);
}

void TunnelService::serveBufferedRequests(Client& client)
{
    std::string body;
    // Stops once a frame's worth of output is queued, leaving later requests in the reader until
    // flushClient drains it.
    while (!client.closing && client.output.size() < kMaxFrameBytes) {
        const auto result = client.reader.next(body);
        if (result == FrameReader::Result::NeedMore)
            return;
        if (result == FrameReader::Result::Oversized) {
            // The stream cannot be resynchronised: answer, then hang up.
            sendTo(client, errorReply(std::nullopt, serviceError(ServiceErrorCode::Oversized, "The request is too large.")));
            // The error is pushed out before closing, since a closing client gets nothing more
            // from sendTo.
            flushClient(client);
            client.closing = true;
            return;
        }
        client.lastActivity = Clock::now();
        handleRequest(client, body);
    }
}

void TunnelService::flushClient(Client& client)
{
    while (!client.output.empty()) {
        // MSG_NOSIGNAL keeps a peer that hung up from raising SIGPIPE in the service; partial
        // sends leave the rest queued.
        const ssize_t n = ::send(client.fd.get(), client.output.data(), client.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // A full socket buffer leaves the rest for POLLOUT on a later pass.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            client.closing = true;
            return;
        }
        client.output.erase(0, static_cast<std::size_t>(n));
        client.lastActivity = Clock::now();
    }
}

void TunnelService::sendTo(Client& client, const nlohmann::json& body)
{
    if (client.closing)
        return;
    // Texts are checked where they come in; should one still be ill-formed,
    // it is replaced rather than allowed to fail the reply.
    std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > kMaxFrameBytes) {
        // Every reply is sized to fit; this is the guard for one that does not.
        const auto id = body.find("id");
        const auto error = serviceError(ServiceErrorCode::Internal, "The reply is too large.");
        // The replacement keeps the request's id only when it is an integer, so the client can
        // still match the error to its request.
        text = errorReply(id != body.end() && id->is_number_integer() ? std::optional(id->get<std::int64_t>()) : std::nullopt, error).dump();
    }
    client.output += encodeFrame(text);
    // Queued output beyond four frames marks the client closing, and what was queued is not
    // flushed.
    if (client.output.size() > kMaxClientOutput) {
        client.closing = true; // a client that never reads is dropped
        return;
    }
    flushClient(client);
}

void TunnelService::sendDueReply(std::uint64_t serial, const nlohmann::json& body)
{
    // Clients are found by serial, not fd, since an fd number can be reused by a later connection;
    // a reply for a client already gone is dropped.
    for (auto& [fd, client] : clients_) {
        if (client->serial == serial) {
            --client->repliesDue;
            sendTo(*client, body);
            return;
        }
    }
}

TunnelSession* TunnelService::sessionFor(uid_t owner, const std::string& name) const
{
    // Only one session exists; it matches only the same owner and name.
    if (session_ && session_->owner() == owner && session_->name() == name)
        return session_.get();
    return nullptr;
}

nlohmann::json TunnelService::statusJson(uid_t owner, const std::string& name) const
{
    // Invalid stays only when the name is neither running nor saved for this owner.
    VpnStatus status = VpnStatus::Invalid;
    std::optional<ProviderError> error;
    if (const auto* session = sessionFor(owner, name)) {
        status = session->status();
        error = session->lastError();
    } else if (store_.load(owner, name)) {
        status = VpnStatus::Disconnected;
    }
    // A running session's own error wins over the one remembered from an earlier run or a failed
    // start.
    if (!error) {
        if (auto it = lastErrors_.find({owner, name}); it != lastErrors_.end())
            error = it->second;
    }
    return {{"status", static_cast<int>(status)}, {"lastError", providerErrorToJson(error)}};
}

void TunnelService::broadcastStatus(uid_t owner, const std::string& name, VpnStatus status,
                                    const std::optional<ProviderError>& error)
{
    // The error is remembered so statusJson reports it after the session is gone.
    if (error)
        lastErrors_[{owner, name}] = *error;
    const nlohmann::json event = {{"event", "status"},
                                  {"name", name},
                                  {"status", static_cast<int>(status)},
                                  {"lastError", providerErrorToJson(error)}};
    for (auto& [fd, client] : clients_) {
        // Events reach only subscribers of the tunnel's owner; other users learn nothing of it.
        if (client->subscribed && client->uid == owner)
            sendTo(*client, event);
    }
}

void TunnelService::handleRequest(Client& client, const std::string& body)
{
    auto decoded = decodeServiceRequest(body);
    if (auto* failure = std::get_if<RequestDecodeError>(&decoded)) {
        sendTo(client, errorReply(failure->id, serviceError(failure->code, failure->message)));
        return;
    }
    const auto& request = std::get<ServiceRequest>(decoded);
    try {
        // Exceptions from serving are caught here, so a request decoded with an id always gets
        // some reply.
        serveRequest(client, request);
    } catch (const std::exception&) {
        // A fault in one request must not end the service and every tunnel with it.
        sendTo(client, errorReply(request.id, serviceError(ServiceErrorCode::Internal, "The request could not be handled.")));
    }
}

void TunnelService::serveRequest(Client& client, const ServiceRequest& request)
{
    const uid_t uid = client.uid;
    auto fail = [&](ServiceErrorCode code, std::string message) {
        sendTo(client, errorReply(request.id, serviceError(code, std::move(message))));
    };

    switch (request.op) {
    case RequestOp::List: {
        // One page: the configurations after request.after, as many as fit
        // a frame. Every entry fits alone: a saved configuration is at most
        // kMaxConfigurationBytes and its error texts at most 1 KiB each.
        auto reply = okReply(request.id);
        reply["configurations"] = nlohmann::json::array();
        reply["more"] = false;
        // Size starts from the empty reply and each entry adds one byte for its separating comma,
        // so the page stays within one frame.
        std::size_t size = reply.dump().size();
        for (const auto& configuration : store_.list(uid)) {
            // Names at or before after in string order are skipped, so a client passes the last
            // name of one page to get the next.
            if (!request.after.empty() && configuration.name <= request.after)
                continue;
            auto entry = tunnelConfigurationToJson(configuration);
            entry.update(statusJson(uid, configuration.name));
            const std::size_t entrySize = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() + 1;
            if (size + entrySize > kMaxFrameBytes) {
                // More is reported only when the page already holds an entry; an entry too large
                // alone is skipped instead, so a client can never be sent the same empty page
                // forever.
                reply["more"] = !reply["configurations"].empty();
                if (!reply["more"])
                    continue; // cannot happen for a file the store accepts; never loop on it
                break;
            }
            size += entrySize;
            reply["configurations"].push_back(std::move(entry));
        }
        sendTo(client, reply);
        return;
    }
    case RequestOp::Save:
        switch (store_.save(uid, *request.configuration)) {
        case ConfigurationStore::SaveResult::Saved:
            sendTo(client, okReply(request.id));
            return;
        case ConfigurationStore::SaveResult::Invalid:
            return fail(ServiceErrorCode::Malformed, kConfigurationNameRule);
        case ConfigurationStore::SaveResult::TooMany:
            return fail(ServiceErrorCode::Busy, "You have " + std::to_string(ConfigurationStore::kMaxConfigurationsPerUser)
                                                     + " saved configurations already; remove one first.");
        case ConfigurationStore::SaveResult::Failed:
            return fail(ServiceErrorCode::Internal, "The configuration could not be saved.");
        }
        return;
    case RequestOp::Remove:
        // A running tunnel's configuration cannot be removed.
        if (sessionFor(uid, request.name))
            return fail(ServiceErrorCode::Busy, "The tunnel of this configuration is running.");
        if (!store_.remove(uid, request.name))
            return fail(ServiceErrorCode::NotFound, "No such configuration.");
        lastErrors_.erase({uid, request.name});
        sendTo(client, okReply(request.id));
        return;
    case RequestOp::Start: {
        // Permission is checked before the configuration is loaded, so a refused caller learns
        // nothing of which names exist.
        if (!mayStartTunnels(client))
            return sendTo(client, errorReply(request.id, startRefusal(uid)));
        auto configuration = store_.load(uid, request.name);
        if (!configuration)
            return fail(ServiceErrorCode::NotFound, "No such configuration.");
        // Only one tunnel runs across all users; a second start is refused whoever asks.
        if (session_)
            return fail(ServiceErrorCode::Busy, "A tunnel is already running.");
        lastErrors_.erase({uid, request.name});
        const std::string name = request.name;
        session_ = std::make_unique<TunnelSession>(environment_, uid, client.gid, std::move(*configuration),
                                                   [this](const TunnelSession& s) {
                                                       // A status event carries the session's error only
                                                       // when it reports Disconnected.
                                                       broadcastStatus(s.owner(), s.name(), s.status(),
                                                                       s.status() == VpnStatus::Disconnected ? s.lastError()
                                                                                                             : std::nullopt);
                                                   });
        // A start that fails at once leaves no session; its error is kept for statusJson and sent
        // as the reply.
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
        // Stopping a saved configuration that is not running succeeds; only an unknown name is
        // refused.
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
        // The callback captures serial and id rather than the client, which may be closed and
        // erased before the extension answers.
        const std::uint64_t serial = client.serial;
        const std::int64_t id = request.id;
        // Counted before sending: a failing channel answers at once.
        ++client.repliesDue;
        auto error = session->sendMessage(request.data, [this, serial, id](std::optional<Bytes> data,
                                                                           std::optional<ProviderError> failure) {
            if (failure) {
                sendDueReply(serial, errorReply(id, *failure));
                return;
            }
            auto reply = okReply(id);
            // The extension's answer is sent as base64 text, or null when it returned no data.
            reply["data"] = data ? nlohmann::json(base64Encode(*data)) : nlohmann::json(nullptr);
            sendDueReply(serial, reply);
        });
        if (error) {
            // On an immediate error the callback was not registered, so the count is undone here.
            --client.repliesDue;
            sendTo(client, errorReply(request.id, *error));
        }
        return;
    }
    case RequestOp::Subscribe:
        // A subscriber with nothing queued is kept however long it stays silent.
        client.subscribed = true;
        sendTo(client, okReply(request.id));
        return;
    }
}

} // namespace kelvo::netext
