#pragma once

#include "platform/channels/binary_messenger.h"
#include "platform/channels/channel_error.h"

#include <QVariant>

#include <atomic>
#include <memory>

namespace kelvo::channels {

// Where a stream handler puts the events of one subscription. The sink is
// active from onListen until the subscription is cancelled, replaced by a
// new listen, or ended with endOfStream(); an inactive sink drops everything
// it is given. Copies share one state. Usable from any thread.
class EventSink {
  public:
    EventSink(BinaryMessenger* messenger, QString channel);

    void success(const QVariant& event) const;
    void error(const QString& code, const QString& message, const QVariant& details = QVariant()) const;
    void endOfStream() const;

    bool isActive() const { return active_->load(); }
    void deactivate() const { active_->store(false); }

  private:
    void send(const QByteArray& bytes) const;

    QPointer<BinaryMessenger> messenger_;
    QString channel_;
    std::shared_ptr<std::atomic<bool>> active_;
};

} // namespace kelvo::channels
