// The handshake half of Device: initiations, responses and cookie replies,
// processed on one thread in arrival order.
#include "engine/device/device.h"

#include "engine/protocol/constants.h"
#include "engine/protocol/messages.h"

#include <cstring>
#include <netinet/in.h>

namespace kelvo::device {
namespace {

// Handshake messages waiting beyond this depth put the device under load:
// from then on a message needs a valid mac2 and its source's token. The
// state holds for a while after the queue drains, so it does not flap.
constexpr size_t kUnderLoadQueue = 128;
constexpr size_t kMaxHandshakeQueue = 4096;
constexpr auto kUnderLoadHold = std::chrono::seconds(1);

wg::CookieSource cookieSourceOf(const io::Endpoint& from)
{
    const std::string raw = from.addressAndPortBytes();
    const auto* bytes = reinterpret_cast<const uint8_t*>(raw.data());
    const uint16_t port = from.port();
    if (from.isV6())
        return wg::CookieSource::v6(std::span<const uint8_t, 16>(bytes, 16), port);
    return wg::CookieSource::v4(std::span<const uint8_t, 4>(bytes, 4), port);
}

} // namespace

void Device::handshakeLoop()
{
    for (;;) {
        HandshakeItem item;
        {
            std::unique_lock lock(handshakeMutex_);
            handshakeReady_.wait(lock, [&] { return stopping_ || !handshakeQueue_.empty(); });
            if (stopping_)
                return;
            item = handshakeQueue_.front();
            handshakeQueue_.pop_front();
        }
        handleHandshakeMessage(item);
    }
}

bool Device::underLoad(wg::Nanos now)
{
    std::lock_guard lock(handshakeMutex_);
    if (handshakeQueue_.size() >= kUnderLoadQueue)
        underLoadUntil_ = now + kUnderLoadHold;
    return underLoadUntil_ && now < *underLoadUntil_;
}

void Device::holdUnderLoadForTesting()
{
    std::lock_guard lock(handshakeMutex_);
    underLoadUntil_ = clock_.monotonic() + kUnderLoadHold;
}

// Runs on the receive path, so that what reaches the one handshake thread
// is already sorted: messages that fail mac1 go, those that only earn a
// cookie are answered here (at a rate per source), and under load only
// those with a valid mac2 and a token of their source's queue up. Cookie
// replies need no private-key work and are taken in here too.
void Device::admitHandshake(std::span<const uint8_t> bytes, wg::MessageType type, const io::Endpoint& from,
                            bool now)
{
    HandshakeItem item;
    std::memcpy(item.bytes.data(), bytes.data(), bytes.size());
    item.size = bytes.size();
    item.from = from;
    if (type == wg::MessageType::kCookieReply) {
        handleCookieReply(item);
        return;
    }
    const wg::Nanos time = clock_.monotonic();
    const bool loaded = underLoad(time);
    switch (cookieChecker_.check(bytes, cookieSourceOf(from), loaded)) {
    case wg::MacVerdict::kInvalid:
        ++drops_.handshake;
        return;
    case wg::MacVerdict::kCookieRequired:
        if (cookieLimiter_.allow(from, time))
            sendCookieReply(bytes, from);
        else
            ++drops_.rateLimited;
        return;
    case wg::MacVerdict::kValid:
        break;
    }
    if (loaded && !handshakeLimiter_.allow(from, time)) {
        ++drops_.rateLimited;
        return;
    }
    if (now) {
        handleHandshakeMessage(item);
        return;
    }
    {
        std::lock_guard lock(handshakeMutex_);
        if (handshakeQueue_.size() >= kMaxHandshakeQueue) {
            ++drops_.handshake;
            return;
        }
        handshakeQueue_.push_back(item);
    }
    handshakeReady_.notify_one();
}

void Device::sendCookieReply(std::span<const uint8_t> bytes, const io::Endpoint& to)
{
    auto reply = cookieChecker_.make_reply(bytes, cookieSourceOf(to));
    if (!reply)
        return;
    const auto wire = reply->serialize();
    io::Datagram d{const_cast<std::byte*>(reinterpret_cast<const std::byte*>(wire.data())), wire.size(), wire.size(),
                   {}};
    binding_->send(to, std::span(&d, 1));
    ++drops_.cookieReplies;
}

// The macs were checked on the way in.
void Device::handleHandshakeMessage(HandshakeItem& item)
{
    const auto type = wg::classify_message({item.bytes.data(), item.size});
    if (type == wg::MessageType::kInitiation)
        handleInitiation(item);
    else if (type == wg::MessageType::kResponse)
        handleResponse(item);
}

void Device::handleInitiation(HandshakeItem& item)
{
    const auto message = wg::InitiationMessage::parse({item.bytes.data(), item.size});
    if (!message) {
        ++drops_.handshake;
        return;
    }
    ++drops_.initiationsProcessed;
    const auto identity = this->identity();
    auto pending = wg::identify_initiation(*identity, *message);
    if (!pending) {
        ++drops_.handshake;
        return;
    }
    auto peer = findPeer(pending->remote_static);
    if (!peer) {
        ++drops_.handshake;
        return;
    }
    std::unique_lock lock(peer->mutex);
    if (peer->removed)
        return;
    const auto status = peer->handshake.consume_initiation(*identity, *pending);
    if (status != wg::HandshakeStatus::kOk) {
        ++drops_.handshake;
        logger_.logVerbose(std::string("Dropped handshake initiation: ") + wg::to_string(status));
        return;
    }
    // Our own initiation in flight, if any, stays: when both sides started at
    // once, its response completes our exchange as this one completes theirs.
    const uint32_t index = indices_.allocate(peer);
    auto result = peer->handshake.create_response(*identity, index);
    if (!result) {
        indices_.release(index);
        ++drops_.handshake;
        return;
    }
    auto session = std::make_shared<Session>(std::move(result->keypair));
    indices_.attachSession(index, session);
    // A responder holds the pair as "next" until the initiator uses it.
    if (peer->next)
        indices_.release(peer->next->localIndex());
    peer->next = std::move(session);
    const wg::Nanos now = clock_.monotonic();
    peer->lastHandshakeWall = clock_.wall();
    // Answering counts as our handshake attempt: starting one of our own
    // now would only race the initiator's.
    peer->lastInitiationSent = now;
    peer->timers.sessionDerived(now);
    updateEndpointLocked(*peer, item.from);
    const auto wire = result->message.serialize();
    sendHandshakeBytes(*peer, wire, item.from);
    peer->timers.authenticatedSent(now);
    logger_.logVerbose("Received handshake initiation, sent response");
}

void Device::handleResponse(HandshakeItem& item)
{
    const auto message = wg::ResponseMessage::parse({item.bytes.data(), item.size});
    if (!message) {
        ++drops_.handshake;
        return;
    }
    auto entry = indices_.find(message->receiver_index);
    auto peer = entry.peer.lock();
    if (!peer || entry.session) {
        ++drops_.handshake;
        return;
    }
    const auto identity = this->identity();
    std::unique_lock lock(peer->mutex);
    if (peer->removed || peer->pendingIndex != message->receiver_index || !peer->handshake.initiation_in_flight()) {
        ++drops_.handshake;
        return;
    }
    wg::Keypair keys;
    const auto status = peer->handshake.consume_response(*identity, *message, keys);
    if (status != wg::HandshakeStatus::kOk) {
        ++drops_.handshake;
        logger_.logVerbose(std::string("Dropped handshake response: ") + wg::to_string(status));
        return;
    }
    auto session = std::make_shared<Session>(std::move(keys));
    indices_.attachSession(message->receiver_index, session);
    peer->pendingIndex = 0;
    installSessionLocked(*peer, std::move(session));
    const wg::Nanos now = clock_.monotonic();
    peer->lastHandshakeWall = clock_.wall();
    peer->timers.handshakeComplete();
    peer->timers.sessionDerived(now);
    peer->timers.authenticatedReceived(now);
    updateEndpointLocked(*peer, item.from);
    logger_.logVerbose("Received handshake response");
    // The responder waits for our first packet: send what is staged, or a
    // keepalive when nothing is.
    if (peer->staged.empty()) {
        lock.unlock();
        sendKeepalive(peer);
    } else {
        flushStagedLocked(peer, lock);
    }
}

void Device::handleCookieReply(HandshakeItem& item)
{
    const auto message = wg::CookieReplyMessage::parse({item.bytes.data(), item.size});
    if (!message)
        return;
    auto entry = indices_.find(message->receiver_index);
    auto peer = entry.peer.lock();
    if (!peer)
        return;
    std::lock_guard lock(peer->mutex);
    if (!peer->handshake.consume_cookie_reply(*message))
        ++drops_.handshake;
}

std::shared_ptr<const wg::LocalIdentity> Device::identity() const
{
    std::lock_guard lock(identityMutex_);
    return identity_;
}

void Device::installSessionLocked(Peer& peer, std::shared_ptr<Session> session)
{
    // An initiator's new pair carries data at once; the one it replaces
    // still decrypts what is in flight. A responder's pair waiting in
    // "next" stays: after a simultaneous start the peer sends with it.
    if (peer.previous)
        indices_.release(peer.previous->localIndex());
    peer.previous = std::move(peer.current);
    peer.current = std::move(session);
}

void Device::clearSessionsLocked(Peer& peer)
{
    for (auto* s : {&peer.current, &peer.previous, &peer.next}) {
        if (*s)
            indices_.release((*s)->localIndex());
        s->reset();
    }
}

Device::Initiation Device::sendInitiationLocked(const std::shared_ptr<Peer>& peer, bool retry)
{
    if (!threadsStarted_ || stopping_ || !peer->endpoint || peer->removed)
        return Initiation::kCannotStart;
    const wg::Nanos now = clock_.monotonic();
    // Outside the retry timer, at most one initiation per REKEY_TIMEOUT.
    if (!retry && peer->lastInitiationSent && now - *peer->lastInitiationSent < wg::kRekeyTimeout)
        return Initiation::kTooSoon;
    const auto identity = this->identity();
    if (!identity->has_key())
        return Initiation::kCannotStart;
    indices_.release(peer->pendingIndex);
    peer->pendingIndex = indices_.allocate(peer);
    auto message = peer->handshake.create_initiation(*identity, peer->pendingIndex);
    if (!message) {
        indices_.release(peer->pendingIndex);
        peer->pendingIndex = 0;
        return Initiation::kCannotStart;
    }
    peer->lastInitiationSent = now;
    uint32_t draw = 0;
    random_.fill({reinterpret_cast<uint8_t*>(&draw), sizeof draw});
    const auto jitter = wg::Nanos(int64_t(draw % uint64_t(wg::kRekeyTimeoutJitterMax.count())));
    peer->timers.initiationSent(now, jitter);
    const auto wire = message->serialize();
    sendHandshakeBytes(*peer, wire, *peer->endpoint);
    peer->timers.authenticatedSent(now);
    logger_.logVerbose("Sending handshake initiation");
    return Initiation::kSent;
}

void Device::sendHandshakeBytes(Peer& peer, std::span<const uint8_t> bytes, const io::Endpoint& to)
{
    io::Datagram d{const_cast<std::byte*>(reinterpret_cast<const std::byte*>(bytes.data())), bytes.size(), bytes.size(), {}};
    if (binding_->send(to, std::span(&d, 1)) == 0)
        peer.txBytes.fetch_add(bytes.size(), std::memory_order_relaxed);
}

} // namespace kelvo::device
