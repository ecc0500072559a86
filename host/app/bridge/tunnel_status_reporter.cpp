/*
 * Turns the held manager's status into published status maps and keeps them current with a 2 s
 * repeating timer while a connection is up or coming up. refresh maps the service status to a
 * phase; when connected it asks the extension for its latest handshake, and only a reply that
 * freshHandshake accepts publishes "connected". tick enforces a 40 s deadline counted from
 * recordStart, stopping the tunnel and publishing an error if no verified connection exists by
 * then. stopAndWait polls every 100 ms until the connection is inactive. Each publish replaces the
 * snapshot and passes it to the listener, if any.
 */
#include "tunnel_status_reporter.h"

#include "handshake_reply.h"
#include "payload_endpoint.h"

#include <QPointer>

namespace kelvo::bridge {
namespace {

constexpr int kTickIntervalMs = 2000;
// Checked only on timer ticks, so the error shows at the first tick past 40 s, up to 2 s later.
constexpr qint64 kHandshakeDeadlineMs = 40000;
constexpr int kStopCheckIntervalMs = 100;
// Further checks after the first one: 51 checks over 5 s in all.
constexpr int kStopChecksAfterFirst = 50;

const QString kPhaseDisconnected = QStringLiteral("disconnected");
const QString kPhaseConnecting = QStringLiteral("connecting");
const QString kPhaseConnected = QStringLiteral("connected");
const QString kPhaseDisconnecting = QStringLiteral("disconnecting");
const QString kPhaseError = QStringLiteral("error");

const QString kWaitingForHandshake = QStringLiteral("Waiting for a recent WireGuard handshake.");
const QString kCouldNotVerify = QStringLiteral("Could not verify the VPN connection.");
const QString kNoHandshake = QStringLiteral(
    "No WireGuard handshake was received. Check server readiness and network access.");

const QString kKeyPhase = QStringLiteral("phase");
const QString kKeyEndpointId = QStringLiteral("endpoint_id");
const QString kKeyMessage = QStringLiteral("message");
const QString kKeyHandshakeAt = QStringLiteral("handshake_at");
const QString kPayloadEntry = QStringLiteral("payload");

} // namespace

TunnelStatusReporter::TunnelStatusReporter(Clock& clock, TimerFactory& timers, QObject* parent)
    : QObject(parent), clock_(clock), timers_(timers),
      snapshot_{{kKeyPhase, kPhaseDisconnected}} {}

TunnelStatusReporter::~TunnelStatusReporter() { dropTimer(); }

void TunnelStatusReporter::hold(std::shared_ptr<TunnelManager> manager) {
    manager_ = std::move(manager);
    // A new manager starts with no query outstanding and no deadline running.
    polling_ = false;
    startedAtMs_.reset();
}

// Only the manager is dropped; from then on each refresh publishes "disconnected" and returns
// before any timer bookkeeping.
void TunnelStatusReporter::release() { manager_.reset(); }

void TunnelStatusReporter::recordStart() { startedAtMs_ = clock_.nowMs(); }

QString TunnelStatusReporter::phase() const { return snapshot_.value(kKeyPhase).toString(); }

void TunnelStatusReporter::setListener(Listener listener) {
    listener_ = std::move(listener);
    if (listener_)
        listener_(snapshot_);
}

void TunnelStatusReporter::clearListener() { listener_ = nullptr; }

std::optional<QString> TunnelStatusReporter::heldEndpointId() const {
    if (!manager_)
        return std::nullopt;
    const std::optional<QVariantMap> configuration = manager_->providerConfiguration();
    if (!configuration)
        return std::nullopt;
    const QVariant payload = configuration->value(kPayloadEntry);
    // Only bytes count: a payload stored as text is not a payload.
    if (payload.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return payloadEndpointId(payload.toByteArray());
}

void TunnelStatusReporter::publish(const QString& phase, const std::optional<QString>& message,
                                   std::optional<qint64> handshakeAt) {
    // Built from scratch each time, so a message or handshake time from the previous publish never
    // carries over; the endpoint id is read again from the held configuration.
    QVariantMap next{{kKeyPhase, phase}};
    if (const std::optional<QString> endpointId = heldEndpointId())
        next.insert(kKeyEndpointId, *endpointId);
    if (message)
        next.insert(kKeyMessage, *message);
    if (handshakeAt)
        next.insert(kKeyHandshakeAt, QVariant::fromValue<qint64>(*handshakeAt));
    snapshot_ = next;
    if (listener_)
        listener_(snapshot_);
}

void TunnelStatusReporter::refresh() {
    if (!manager_) {
        publish(kPhaseDisconnected);
        return;
    }
    switch (manager_->status()) {
    case TunnelStatus::Connecting:
    case TunnelStatus::Reasserting:
        publish(kPhaseConnecting);
        break;
    case TunnelStatus::Disconnecting:
        publish(kPhaseDisconnecting);
        break;
    case TunnelStatus::Connected:
        // One query at a time; while one is out, neither the query nor the
        // timer bookkeeping below runs.
        if (polling_ || !manager_->isProviderSession())
            return;
        sendHandshakeQuery();
        break;
    case TunnelStatus::Invalid:
    case TunnelStatus::Disconnected:
        // Clearing the flag here lets a later Connected status send a fresh query even if an
        // earlier reply never came.
        polling_ = false;
        publish(kPhaseDisconnected);
        break;
    }
    // Status is read again after the switch. Connecting, Reasserting and Connected keep or start
    // the timer; Disconnecting leaves the timer as it is; Invalid and Disconnected drop it and
    // forget the start time.
    if (!manager_)
        return;
    const TunnelStatus status = manager_->status();
    if (!isInactive(status) && status != TunnelStatus::Disconnecting) {
        if (!timer_) {
            QPointer<TunnelStatusReporter> self(this);
            // The QPointer makes a tick that fires after the reporter is destroyed do nothing.
            timer_ = timers_.repeating(kTickIntervalMs, [self] {
                if (self)
                    self->tick();
            });
        }
        return;
    }
    if (isInactive(manager_->status())) {
        dropTimer();
        startedAtMs_.reset();
    }
}

void TunnelStatusReporter::sendHandshakeQuery() {
    // Set before sending, so refresh sends no second query until the reply or a refused send
    // clears it.
    polling_ = true;
    QPointer<TunnelStatusReporter> self(this);
    const bool sent = manager_->sendProviderMessage(
        kHandshakeQuery, [self](std::optional<QByteArray> reply) {
            if (self)
                self->handleHandshakeReply(reply);
        });
    if (!sent) {
        // A refused send never calls the reply handler, so the flag has to be cleared here.
        polling_ = false;
        publish(kPhaseError, kCouldNotVerify);
    }
}

void TunnelStatusReporter::handleHandshakeReply(const std::optional<QByteArray>& reply) {
    polling_ = false;
    // A reply that comes after the manager was released or left Connected is dropped without
    // publishing.
    if (!manager_ || manager_->status() != TunnelStatus::Connected)
        return;
    // A reply that is missing or not recent keeps the phase at "connecting", with the waiting
    // message.
    if (const std::optional<qint64> handshakeAt = freshHandshake(reply, clock_.nowMs()))
        publish(kPhaseConnected, std::nullopt, handshakeAt);
    else
        publish(kPhaseConnecting, kWaitingForHandshake);
}

void TunnelStatusReporter::tick() {
    // Without a recorded start there is no deadline. Example: start at 10000 and now 50000 gives
    // 40000, not past the deadline, so refresh runs; at 52000 (42000 elapsed), unless the phase is
    // "connected", the attempt is stopped.
    if (!startedAtMs_ || clock_.nowMs() - *startedAtMs_ <= kHandshakeDeadlineMs ||
        phase() == kPhaseConnected) {
        refresh();
        return;
    }
    // Past the deadline without a verified handshake: give up on this attempt once.
    if (manager_)
        manager_->stopTunnel();
    publish(kPhaseError, kNoHandshake);
    // With the start forgotten, later ticks go back to refresh rather than stopping the tunnel
    // again.
    startedAtMs_.reset();
}

void TunnelStatusReporter::stopAndWait(StopAnswer answer) {
    if (manager_)
        manager_->stopTunnel();
    // One check now, then 50 more spaced 100 ms apart: 51 checks covering 0 to 5000 ms.
    waitForStop(std::move(answer), kStopChecksAfterFirst);
}

void TunnelStatusReporter::waitForStop(StopAnswer answer, int remaining) {
    // Nothing held counts as stopped, as does an Invalid or Disconnected status.
    if (manager_ && !isInactive(manager_->status())) {
        if (remaining < 1) {
            answer(false);
            return;
        }
        QPointer<TunnelStatusReporter> self(this);
        timers_.callLater(kStopCheckIntervalMs,
                          [self, answer = std::move(answer), remaining]() mutable {
                              if (self)
                                  self->waitForStop(std::move(answer), remaining - 1);
                          });
        return;
    }
    publish(kPhaseDisconnected);
    answer(true);
}

void TunnelStatusReporter::dropTimer() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

} // namespace kelvo::bridge
