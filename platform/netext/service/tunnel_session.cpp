/*
 * Runs one started configuration from launch to teardown: start() creates the TUN interface and
 * two socket pairs, launches the extension as the owner and queues the start message; the service
 * loop then drives everything through onChannelReadable, onChannelWritable, onProcessExited and
 * onTimer, waking at nextDeadline(). The phase moves from Idle through Starting, Running and
 * Stopping to Exiting, then Reaping or Finished, and any change of status is reported once to the
 * listener. Messages to the extension are framed into channelOutput_ and written without blocking;
 * a queue that stops draining marks the extension as hung. beginExit() closes the channel and
 * gives the process exitGrace to end, and finish() removes everything in reverse order.
 */
#include "platform/netext/service/tunnel_session.h"

#include "platform/netext/common/extension_message.h"
#include "platform/netext/common/provider_channel.h"
#include "platform/netext/common/service_protocol.h"
#include "platform/netext/service/settings_policy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kelvo::netext {

namespace {
// One read per readable event fills at most this much of the stack buffer; further data waits for
// the next event.
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr int kStopReasonUserInitiated = 1;
// Queued messages beyond this mean the extension has stopped reading.
constexpr std::size_t kMaxChannelOutput = 256 * 1024;
// Once this many replies are outstanding, sendMessage refuses with Busy instead of queuing more.
constexpr std::size_t kMaxPendingMessages = 32;
// How long shutting down waits for a killed extension to be reaped.
constexpr int kFinalReapWaitMs = 1000;
}

TunnelSession::TunnelSession(SessionEnvironment& environment, uid_t owner, gid_t group, TunnelConfiguration configuration,
                             StatusListener listener)
    : environment_(environment), owner_(owner), group_(group), configuration_(std::move(configuration)),
      listener_(std::move(listener))
{
}

// Clearing the listener first keeps teardown during destruction from calling back into the service
// with a half-destroyed session.
TunnelSession::~TunnelSession()
{
    // Idle and Finished have nothing left to remove; for Reaping, finish() would return at once,
    // so only the final reap below applies.
    if (phase_ != Phase::Finished && phase_ != Phase::Idle) {
        listener_ = nullptr;
        finish();
    }
    // A session still holding a pid after finish() has a killed but unreaped extension; the wait
    // on its pidfd is capped at kFinalReapWaitMs before reaping.
    if (process_.pid > 0) {
        // Only when the service itself ends: the extension has been killed;
        // give it a moment to be reaped.
        pollfd exited{process_.pidfd.get(), POLLIN, 0};
        ::poll(&exited, 1, kFinalReapWaitMs);
        reapExtension(process_);
    }
}

// Steps run in dependency order; a failure before the TUN exists only marks the session Finished,
// while later failures go through finish() so the interface and anything opened are removed again.
std::optional<ProviderError> TunnelSession::start(const std::string& sessionBusAddress)
{
    const auto executable = environment_.extensionDir / configuration_.extension;
    // The check runs with the service's own credentials, before any interface is created, so a
    // missing extension costs nothing.
    if (::access(executable.c_str(), X_OK) != 0) {
        lastError_ = serviceError(ServiceErrorCode::ExtensionUnavailable, "The tunnel extension is not installed.");
        phase_ = Phase::Finished;
        return lastError_;
    }
    auto tun = createTunDevice(environment_.interfaceTemplate, environment_.tunOffloads);
    if (!tun) {
        lastError_ = serviceError(ServiceErrorCode::Internal, "Could not create the tunnel interface.");
        phase_ = Phase::Finished;
        return lastError_;
    }
    tun_ = std::move(*tun);

    // The stream pair carries framed JSON both ways; the sequenced-packet pair below carries one
    // UDP socket request per packet, with the sender's credentials.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        lastError_ = serviceError(ServiceErrorCode::Internal, "Could not create the extension channel.");
        finish();
        return lastError_;
    }
    channel_.reset(pair[0]);
    UniqueFd extensionEnd(pair[1]);
    int socketPair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, socketPair) != 0) {
        lastError_ = serviceError(ServiceErrorCode::Internal, "Could not create the extension channel.");
        finish();
        return lastError_;
    }
    UniqueFd socketsServiceEnd(socketPair[0]);
    UniqueFd socketsExtensionEnd(socketPair[1]);
    // Only the service's end: the extension may block on its own.
    ::fcntl(channel_.get(), F_SETFL, ::fcntl(channel_.get(), F_GETFL) | O_NONBLOCK);

    ExtensionLaunch launch;
    launch.executable = executable;
    launch.uid = owner_;
    launch.gid = group_;
    launch.tunFd = tun_.fd.get();
    launch.channelFd = extensionEnd.get();
    launch.socketChannelFd = socketsExtensionEnd.get();
    launch.outputFd = environment_.extensionOutputFd;
    launch.sessionBusAddress = sessionBusAddress;
    // The extension runs as the configuration's owner and group, not as the service.
    auto process = launchExtension(launch);
    if (!process) {
        lastError_ = serviceError(ServiceErrorCode::ExtensionUnavailable, "Could not start the tunnel extension.");
        finish();
        return lastError_;
    }
    process_ = std::move(*process);
    // Dropping the service's copies of the extension's ends leaves the extension as their only
    // holder, so its exit shows up as end-of-file or hang-up on the service's ends.
    extensionEnd.reset();
    socketsExtensionEnd.reset();
    // The callback runs on the provider's own thread: it only bumps the atomic counter and wakes
    // the loop, which later reads it in noticeSocketRequests().
    sockets_ = std::make_unique<UdpSocketProvider>(std::move(socketsServiceEnd), process_.pid, [this] {
        socketsServed_.fetch_add(1);
        if (environment_.wakeLoop)
            environment_.wakeLoop();
    });

    network_ = std::make_unique<TunnelNetwork>(*environment_.netlink, tun_.index, environment_.dns);
    lastError_.reset();
    phase_ = Phase::Starting;
    // If no Started arrives before this, onTimer() fails the start with Timeout.
    phaseDeadline_ = Clock::now() + environment_.startTimeout;
    send({{"op", channel::kStart},
          {"protocol", {{"providerConfiguration", providerConfigurationToJson(configuration_.providerConfiguration)},
                        {"serverAddress", ""}}},
          {"options", nlohmann::json::object()}});
    setStatus(VpnStatus::Connecting);
    return std::nullopt;
}

// Only Starting and Running can be stopped; a repeated call or a call during exit does nothing.
// stopRequested_ keeps a later channel loss or process exit from being recorded as an unexpected
// end.
void TunnelSession::stop()
{
    if (phase_ != Phase::Starting && phase_ != Phase::Running)
        return;
    stopRequested_ = true;
    phase_ = Phase::Stopping;
    phaseDeadline_ = Clock::now() + environment_.stopGrace;
    // Cleared so onTimer() cannot switch the status back to Connected while stopping.
    reassertUntil_.reset();
    // If the stop message cannot be queued the extension is treated as hung, otherwise its Stopped
    // answer or the stopGrace deadline leads to beginExit().
    send({{"op", channel::kStop}, {"reason", kStopReasonUserInitiated}});
    setStatus(VpnStatus::Disconnecting);
}

// Ids start at 1 and only grow. Each accepted reply is called exactly once: from the extension's
// answer, from onTimer on timeout, or from failPendingMessages; a refused message returns its
// error and never calls the reply. Because send() can declare the extension hung, the reply may
// already have run with NotConnected before this returns.
std::optional<ProviderError> TunnelSession::sendMessage(Bytes data, MessageReply reply)
{
    if (phase_ != Phase::Running || !channel_)
        return serviceError(ServiceErrorCode::NotConnected, "The tunnel is not connected.");
    if (pending_.size() >= kMaxPendingMessages)
        return serviceError(ServiceErrorCode::Busy, "Too many messages are waiting for the tunnel extension.");
    const std::int64_t id = nextMessageId_++;
    pending_[id] = PendingMessage{std::move(reply), Clock::now() + environment_.messageTimeout};
    send({{"op", channel::kMessage}, {"id", id}, {"data", base64Encode(data)}});
    return std::nullopt;
}

// Without a channel, during or after exit, the message is dropped.
void TunnelSession::send(const nlohmann::json& message)
{
    if (!channel_)
        return;
    // The replace handler substitutes invalid UTF-8 in strings instead of letting dump() throw.
    channelOutput_ += encodeFrame(message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    flushChannel();
    // The limit is checked after a flush attempt, so only output the extension left unread counts;
    // 256 KiB still queued ends the tunnel.
    if (channel_ && channelOutput_.size() > kMaxChannelOutput)
        onExtensionHung();
}

// POLLOUT is asked for only while output is queued, so an idle channel does not wake the loop on
// every poll.
short TunnelSession::channelEvents() const
{
    return channelOutput_.empty() ? POLLIN : POLLIN | POLLOUT;
}

void TunnelSession::onChannelWritable()
{
    flushChannel();
}

// MSG_NOSIGNAL turns a closed peer into an EPIPE error handled as a lost channel rather than a
// SIGPIPE that would end the service.
void TunnelSession::flushChannel()
{
    while (channel_ && !channelOutput_.empty()) {
        const ssize_t n = ::send(channel_.get(), channelOutput_.data(), channelOutput_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // The stall clock starts at the first blocked write and keeps running across later blocked
        // writes, so channelStall is measured from when the extension last read anything.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!channelStalledSince_)
                channelStalledSince_ = Clock::now();
            return;
        }
        // A zero-byte send is treated as a lost channel too.
        if (n <= 0) {
            onChannelLost();
            return;
        }
        channelOutput_.erase(0, static_cast<std::size_t>(n));
        channelStalledSince_.reset();
    }
    // Covers entering with an already empty queue, leaving no stale stall time behind.
    if (channelOutput_.empty())
        channelStalledSince_.reset();
}

// The extension closed its channel: it is gone or going.
void TunnelSession::onChannelLost()
{
    channel_.reset();
    channelOutput_.clear();
    channelStalledSince_.reset();
    if (!stopRequested_ && phase_ != Phase::Exiting && !lastError_)
        lastError_ = serviceError(ServiceErrorCode::ExtensionExited, "The tunnel extension ended unexpectedly.");
    beginExit();
}

// An extension that stops reading its channel cannot be stopped politely:
// its tunnel goes, and the extension is killed after the exit grace.
void TunnelSession::onExtensionHung()
{
    // Once exiting, a hang changes nothing; otherwise its Timeout replaces any earlier error.
    if (phase_ == Phase::Exiting || phase_ == Phase::Reaping || phase_ == Phase::Finished)
        return;
    lastError_ = serviceError(ServiceErrorCode::Timeout, "The tunnel extension stopped reading its messages.");
    beginExit();
}

// Repeated statuses are swallowed, so the listener sees only changes.
void TunnelSession::setStatus(VpnStatus status)
{
    if (status_ == status)
        return;
    status_ = status;
    if (listener_)
        listener_(*this);
}

void TunnelSession::onChannelReadable()
{
    char chunk[kReadChunk];
    const ssize_t n = ::read(channel_.get(), chunk, sizeof chunk);
    // Spurious wake-ups and interrupted reads are retried on the next readable event.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        onChannelLost();
        return;
    }
    // Every complete frame in the buffer is handled now; a partial one waits for more bytes.
    reader_.append(chunk, static_cast<std::size_t>(n));
    std::string body;
    for (;;) {
        const auto result = reader_.next(body);
        if (result == FrameReader::Result::NeedMore)
            return;
        // The rest of the stream cannot be framed, so the channel is closed before the exit
        // starts.
        if (result == FrameReader::Result::Oversized) {
            channel_.reset();
            lastError_ = serviceError(ServiceErrorCode::Malformed, "The tunnel extension sent an oversized message.");
            beginExit();
            return;
        }
        try {
            handleFrame(body);
        } catch (const std::exception&) {
            // Whatever the extension sent, it costs its own tunnel only.
            lastError_ = serviceError(ServiceErrorCode::Malformed, "The tunnel extension sent a message that could not be handled.");
            beginExit();
        }
        // A handler may have closed the channel through beginExit() or a failed send; later frames
        // in the buffer are then ignored.
        if (!channel_)
            return;
    }
}

void TunnelSession::handleFrame(const std::string& body)
{
    // Frames that do not decode are skipped without reply.
    auto message = decodeExtensionMessage(body);
    if (!message)
        return;
    switch (message->kind) {
    case ExtensionMessage::Kind::Started: {
        // A Started outside Starting, such as a late one after a stop, is ignored.
        if (phase_ != Phase::Starting)
            return;
        if (message->error) {
            lastError_ = message->error;
            beginExit();
            return;
        }
        // Connected means carrying: never without settings in place.
        if (!settingsApplied_) {
            lastError_ = serviceError(ServiceErrorCode::NetworkSettingsRejected,
                                      "The tunnel extension started without network settings.");
            beginExit();
            return;
        }
        // The engine's sockets exist now, marked from birth: turn all
        // traffic to the tunnel.
        if (auto failure = network_->releaseDefaultRules()) {
            lastError_ = serviceError(ServiceErrorCode::NetworkSettingsRejected, *failure);
            beginExit();
            return;
        }
        phase_ = Phase::Running;
        phaseDeadline_.reset();
        // The sockets asked for while starting were counted before the
        // extension could say it had started.
        socketsSeen_ = socketsServed_.load();
        setStatus(VpnStatus::Connected);
        return;
    }
    case ExtensionMessage::Kind::Settings:
        handleSettings(message->body);
        return;
    case ExtensionMessage::Kind::MessageReply: {
        // A reply with an unknown id, for example one that already timed out, is dropped.
        auto it = pending_.find(message->id);
        if (it == pending_.end())
            return;
        auto reply = std::move(it->second.reply);
        // The entry goes before the callback runs, so the callback finds a map without it and a
        // duplicate reply is ignored.
        pending_.erase(it);
        reply(std::move(message->data), std::move(message->error));
        return;
    }
    case ExtensionMessage::Kind::Stopped:
        // Stopped counts only after a stop(); at other phases it is ignored.
        if (phase_ == Phase::Stopping)
            beginExit();
        return;
    }
}

// Every request carrying an integer id gets exactly one kSettingsApplied answer with an error or
// null; without such an id nothing is answered. Absent or null settings clear the network,
// malformed ones and those clashing with other interfaces' networks are refused and leave the
// earlier settings in place, and valid ones replace them.
void TunnelSession::handleSettings(const nlohmann::json& message)
{
    if (!message.contains("id") || !message["id"].is_number_integer())
        return;
    const auto id = message["id"].get<std::int64_t>();
    std::optional<ProviderError> error;
    if (phase_ != Phase::Starting && phase_ != Phase::Running) {
        error = serviceError(ServiceErrorCode::NotConnected, "The tunnel is stopping.");
    } else {
        auto settings = message.contains("settings") && !message["settings"].is_null()
            ? networkSettingsFromJson(message["settings"])
            : std::optional<NetworkSettings>{};
        const bool clearing = !message.contains("settings") || message["settings"].is_null();
        // Refused settings change nothing: the ones applied before stay.
        const auto refusal = settings ? checkNetworkSettings(*settings, networksOfOtherInterfaces(tun_.name))
                                      : std::nullopt;
        if (!clearing && !settings) {
            error = serviceError(ServiceErrorCode::NetworkSettingsRejected, "The network settings are malformed.");
        } else if (refusal) {
            error = serviceError(ServiceErrorCode::NetworkSettingsRejected, *refusal);
        } else if (settings) {
            // The old settings are removed before the new ones go in; if applying then fails, the
            // tunnel is left with no settings at all, not the earlier ones.
            network_->teardown();
            // While starting, the engine's sockets do not exist yet.
            const auto rules = phase_ == Phase::Starting ? TunnelNetwork::DefaultRules::Wait
                                                         : TunnelNetwork::DefaultRules::Install;
            settingsApplied_ = true;
            if (auto failure = network_->apply(*settings, rules)) {
                network_->teardown();
                settingsApplied_ = false;
                error = serviceError(ServiceErrorCode::NetworkSettingsRejected, *failure);
            }
        } else {
            network_->teardown();
            settingsApplied_ = false;
        }
    }
    send({{"op", channel::kSettingsApplied}, {"id", id}, {"error", providerErrorToJson(error)}});
}

void TunnelSession::onProcessExited()
{
    // A false result means the process has not ended yet; the pidfd will report again.
    if (!reapExtension(process_))
        return;
    // In Reaping, everything else is already gone, so only the final status remains.
    if (phase_ == Phase::Reaping) {
        phase_ = Phase::Finished;
        setStatus(VpnStatus::Disconnected);
        return;
    }
    // After beginExit() the exit is expected, and an error recorded earlier is kept.
    if (!stopRequested_ && !lastError_ && phase_ != Phase::Exiting)
        lastError_ = serviceError(ServiceErrorCode::ExtensionExited, "The tunnel extension ended unexpectedly.");
    finish();
}

// Example: served 5 and seen 4 while Running sets seen to 5 and reasserts until now plus
// reassertSettle; each new request extends that window, and onTimer() returns to Connected once it
// passes.
void TunnelSession::noticeSocketRequests()
{
    const unsigned served = socketsServed_.load();
    if (phase_ != Phase::Running || served == socketsSeen_)
        return;
    socketsSeen_ = served;
    reassertUntil_ = Clock::now() + environment_.reassertSettle;
    setStatus(VpnStatus::Reasserting);
}

// The earliest of the phase deadline, the reassert end, the stall limit and every pending
// message's deadline; nullopt means nothing is timed.
std::optional<Clock::time_point> TunnelSession::nextDeadline() const
{
    std::optional<Clock::time_point> next = phaseDeadline_;
    auto consider = [&next](Clock::time_point t) {
        if (!next || t < *next)
            next = t;
    };
    if (reassertUntil_)
        consider(*reassertUntil_);
    if (channelStalledSince_)
        consider(*channelStalledSince_ + environment_.channelStall);
    for (const auto& [id, message] : pending_)
        consider(message.deadline);
    return next;
}

void TunnelSession::onTimer()
{
    const auto now = Clock::now();
    // Expired replies are called with Timeout; the rest keep waiting.
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.deadline <= now) {
            auto reply = std::move(it->second.reply);
            it = pending_.erase(it);
            reply(std::nullopt, serviceError(ServiceErrorCode::Timeout, "The tunnel extension did not answer."));
        } else {
            ++it;
        }
    }
    if (channelStalledSince_ && *channelStalledSince_ + environment_.channelStall <= now)
        onExtensionHung();
    if (reassertUntil_ && *reassertUntil_ <= now) {
        reassertUntil_.reset();
        if (phase_ == Phase::Running)
            setStatus(VpnStatus::Connected);
    }
    if (!phaseDeadline_ || *phaseDeadline_ > now)
        return;
    switch (phase_) {
    case Phase::Starting:
        lastError_ = serviceError(ServiceErrorCode::Timeout, "The tunnel extension did not finish starting.");
        beginExit();
        break;
    case Phase::Stopping:
        beginExit();
        break;
    // The kill repeats each exitGrace until onProcessExited() sees the process gone and finishes.
    case Phase::Exiting:
        // A hung extension: it had its grace period.
        killExtension(process_);
        phaseDeadline_ = now + environment_.exitGrace;
        break;
    // Running and the remaining phases have no phase deadline to act on, so a stale one is
    // cleared.
    default:
        phaseDeadline_.reset();
        break;
    }
}

// Starts an exit from any live phase; an exit already under way is left alone. Closing the channel
// tells the extension to end, and exitGrace bounds how long it may take before onTimer() kills it.
void TunnelSession::beginExit()
{
    if (phase_ == Phase::Exiting || phase_ == Phase::Reaping || phase_ == Phase::Finished)
        return;
    phase_ = Phase::Exiting;
    reassertUntil_.reset();
    channel_.reset(); // the extension's main returns when its channel closes
    channelOutput_.clear();
    channelStalledSince_.reset();
    failPendingMessages();
    phaseDeadline_ = Clock::now() + environment_.exitGrace;
    setStatus(VpnStatus::Disconnecting);
    // Without a pidfd there is no process exit to wait for, so teardown happens at once.
    if (!process_.pidfd)
        finish();
}

void TunnelSession::failPendingMessages()
{
    // Moving the map out lets the replies run against an empty pending_; clear() makes that
    // emptiness certain for the moved-from map.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, message] : pending)
        message.reply(std::nullopt, serviceError(ServiceErrorCode::NotConnected, "The tunnel stopped."));
}

// Everything the session set up goes, in reverse order: the extension,
// then rules, routes and DNS, then the interface itself. A killed extension
// that has not ended yet is reaped when its pidfd turns readable; the loop
// never waits for it.
void TunnelSession::finish()
{
    // Reaping and Finished have already torn everything down, so a second call does nothing.
    if (phase_ == Phase::Finished || phase_ == Phase::Reaping)
        return;
    // A process that has not ended yet is killed before its network goes.
    if (process_.pid > 0 && !reapExtension(process_))
        killExtension(process_);
    channel_.reset();
    // Dropping the provider stops its thread, so no marked socket is made while the interface and
    // rules are removed.
    sockets_.reset();
    channelOutput_.clear();
    channelStalledSince_.reset();
    failPendingMessages();
    if (network_)
        network_->teardown();
    network_.reset();
    // The descriptor is closed before the link is deleted by its index.
    if (tun_.fd) {
        tun_.fd.reset();
        environment_.netlink->deleteLink(tun_.index);
    }
    phaseDeadline_.reset();
    reassertUntil_.reset();
    // The second reap usually finds the killed process gone; if not, onProcessExited() completes
    // the session from Reaping.
    if (process_.pid > 0 && !reapExtension(process_)) {
        phase_ = Phase::Reaping;
        setStatus(VpnStatus::Disconnecting);
        return;
    }
    phase_ = Phase::Finished;
    setStatus(VpnStatus::Disconnected);
}

} // namespace kelvo::netext
