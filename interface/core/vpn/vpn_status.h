#pragma once

#include "interface/core/models/enumerations.h"

#include <QObject>
#include <QVariant>

#include <optional>

namespace kelvo::ui {

// One observation of the connection. QML reads phase, message (null when
// absent) and hasMessage.
struct VpnStatus {
    Q_GADGET
    Q_PROPERTY(kelvo::ui::VpnPhase phase MEMBER phase CONSTANT)
    Q_PROPERTY(QVariant message READ messageOrNull CONSTANT)
    Q_PROPERTY(bool hasMessage READ hasMessage CONSTANT)

  public:
    VpnPhase phase = VpnPhase::disconnected;
    std::optional<QString> message;

    bool hasMessage() const { return message.has_value(); }
    QVariant messageOrNull() const { return message ? QVariant(*message) : QVariant(); }

    friend bool operator==(const VpnStatus&, const VpnStatus&) = default;
};

// Whether a phase stands for an operation in progress.
bool isBusyPhase(VpnPhase phase);

// The fixed statuses; the controller and the adapters use exactly these.
namespace statuses {
VpnStatus disconnected();  // no message: the initial status
VpnStatus disconnecting(); // no message
VpnStatus stoppedWithCleanupPending();
VpnStatus previewOnly();
VpnStatus stopNotConfirmed();
VpnStatus serviceUnavailable();
VpnStatus statusUnavailable();
} // namespace statuses

} // namespace kelvo::ui
