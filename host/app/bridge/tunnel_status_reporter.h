#pragma once

#include "clock.h"
#include "tunnel_manager.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace kelvo::bridge {

// Follows the held tunnel configuration and publishes status maps: the phase,
// the configuration's endpoint, an optional message and, once the extension
// reports a recent handshake, its time. Main thread only.
class TunnelStatusReporter : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const QVariantMap&)>;
    using StopAnswer = std::function<void(bool stopped)>;

    TunnelStatusReporter(Clock& clock, TimerFactory& timers, QObject* parent = nullptr);
    ~TunnelStatusReporter() override;

    void hold(std::shared_ptr<TunnelManager> manager);
    void release();
    TunnelManager* held() const { return manager_.get(); }
    std::shared_ptr<TunnelManager> heldShared() const { return manager_; }

    // Marks the start of a connection attempt; the handshake deadline counts from here.
    void recordStart();

    const QVariantMap& snapshot() const { return snapshot_; }
    QString phase() const;

    void setListener(Listener listener);
    void clearListener();

    void publish(const QString& phase, const std::optional<QString>& message = std::nullopt,
                 std::optional<qint64> handshakeAt = std::nullopt);
    void refresh();

    // Asks the held connection to stop, then checks every 0.1 s; answers true
    // once nothing is held or the connection is down, false after 5 s.
    void stopAndWait(StopAnswer answer);

private:
    void sendHandshakeQuery();
    void handleHandshakeReply(const std::optional<QByteArray>& reply);
    void tick();
    void waitForStop(StopAnswer answer, int remaining);
    std::optional<QString> heldEndpointId() const;
    void dropTimer();

    Clock& clock_;
    TimerFactory& timers_;
    std::shared_ptr<TunnelManager> manager_;
    Listener listener_;
    std::unique_ptr<RepeatingTimer> timer_;
    QVariantMap snapshot_;
    bool polling_ = false;
    std::optional<qint64> startedAtMs_;
};

} // namespace kelvo::bridge
