#pragma once
// AppController: the single source of truth of the interface.
//
// QML contract
// ------------
// * changed() is the controller's only notification. It is emitted once,
//   synchronously, after every change a screen can see; every property below
//   uses it as its NOTIFY signal. Nothing else changes the fields.
// * Absent values are null QVariants (persona, selectedEndpointId,
//   endpointsError, statusMessage, selected); hasPersona says whether a
//   persona is set.
// * Enumerations are kelvo::ui::Persona, AppAppearance, VpnPhase, ... (see
//   interface/core/models/enumerations.h); in QML they are integers, the
//   text names are in appearanceName, personaName and statusPhaseName.
// * endpoints is a list of Endpoint values and selected an Endpoint value (or
//   null); both have id, city, country, countryCode, group, state, location.
// * status is a VpnStatus value (phase, message, hasMessage); statusPhase and
//   statusMessage are the same fields directly.
// * The operations for QML are the start...() methods. Each returns a
//   PendingOperation whose finished(ok, message) signal reports completion
//   exactly once, later; message is the deletion result for
//   startDeleteInstallationData and the failure text when ok is false.
//   startSelect takes an Endpoint value or an id; startCompleteOnboarding and
//   startSetAppearance take the enumeration's integer.
// * C++ callers use the QFuture operations (initialize, refresh, select, ...).

#include "interface/app/pending_operation.h"
#include "interface/core/api/endpoint_repository.h"
#include "interface/core/security/preferences.h"
#include "interface/core/vpn/vpn_adapter.h"

#include <QFuture>
#include <QObject>
#include <QVariant>

#include <memory>
#include <optional>

namespace kelvo::ui {

// Texts the controller sets or returns.
namespace controller_texts {
inline constexpr char kStartupFailed[] = "Could not load connection settings. Restart the app to try again.";
inline constexpr char kLoadFailed[] = "Locations could not be loaded. Check your connection and try again.";
inline constexpr char kDeletionWhileBusy[] = "Wait for the current connection operation to finish.";
inline constexpr char kDeletionNotStopped[] = "The VPN has not stopped. Stop it in system settings and try again.";
inline constexpr char kDeletionDone[] = "Installation data deleted. VPN consent withdrawn.";
inline constexpr char kDeletionFailed[] =
    "Deletion could not finish. Saved access is kept so you can retry when the service is reachable.";
} // namespace controller_texts

class AppController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
    Q_PROPERTY(bool loadingEndpoints READ loadingEndpoints NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
    Q_PROPERTY(kelvo::ui::AppAppearance appearance READ appearance NOTIFY changed)
    Q_PROPERTY(QString appearanceName READ appearanceName NOTIFY changed)
    Q_PROPERTY(QVariant persona READ personaOrNull NOTIFY changed)
    Q_PROPERTY(bool hasPersona READ hasPersona NOTIFY changed)
    Q_PROPERTY(QVariant personaName READ personaNameOrNull NOTIFY changed)
    Q_PROPERTY(QVariantList endpoints READ endpointValues NOTIFY changed)
    Q_PROPERTY(QVariant selectedEndpointId READ selectedEndpointIdOrNull NOTIFY changed)
    Q_PROPERTY(QVariant endpointsError READ endpointsErrorOrNull NOTIFY changed)
    Q_PROPERTY(kelvo::ui::VpnStatus status READ status NOTIFY changed)
    Q_PROPERTY(kelvo::ui::VpnPhase statusPhase READ statusPhase NOTIFY changed)
    Q_PROPERTY(QString statusPhaseName READ statusPhaseName NOTIFY changed)
    Q_PROPERTY(QVariant statusMessage READ statusMessageOrNull NOTIFY changed)
    Q_PROPERTY(int dataGeneration READ dataGeneration NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QVariant selected READ selectedOrNull NOTIFY changed)

  public:
    AppController(std::shared_ptr<EndpointRepository> repository, std::shared_ptr<LocalPreferences> preferences,
                  std::shared_ptr<VpnAdapter> adapter, QObject* parent = nullptr);

    // Fields.
    bool initialized() const { return initialized_; }
    bool loadingEndpoints() const { return loadingEndpoints_; }
    bool deleting() const { return deleting_; }
    AppAppearance appearance() const { return appearance_; }
    std::optional<Persona> persona() const { return persona_; }
    const QList<Endpoint>& endpoints() const { return endpoints_; }
    const std::optional<QString>& selectedEndpointId() const { return selectedEndpointId_; }
    const std::optional<QString>& endpointsError() const { return endpointsError_; }
    const VpnStatus& status() const { return status_; }
    int dataGeneration() const { return dataGeneration_; }

    // Derived values, computed on every read.
    bool busy() const;
    std::optional<Endpoint> selected() const;

    // Operations.
    QFuture<void> initialize();
    QFuture<void> refresh();
    QFuture<void> select(const Endpoint& endpoint);
    QFuture<void> connect();
    QFuture<void> disconnect();
    QFuture<void> completeOnboarding(Persona persona);
    QFuture<void> setAppearance(AppAppearance appearance);
    QFuture<QString> deleteInstallationData();

    // The same operations for QML (see the contract above).
    Q_INVOKABLE kelvo::ui::PendingOperation* startInitialize();
    Q_INVOKABLE kelvo::ui::PendingOperation* startRefresh();
    Q_INVOKABLE kelvo::ui::PendingOperation* startSelect(const QVariant& endpointOrId);
    Q_INVOKABLE kelvo::ui::PendingOperation* startConnect();
    Q_INVOKABLE kelvo::ui::PendingOperation* startDisconnect();
    Q_INVOKABLE kelvo::ui::PendingOperation* startCompleteOnboarding(int persona);
    Q_INVOKABLE kelvo::ui::PendingOperation* startSetAppearance(int appearance);
    Q_INVOKABLE kelvo::ui::PendingOperation* startDeleteInstallationData();

  signals:
    void changed();

  private:
    void notify() { emit changed(); }
    void subscribeToAdapter();

    // QML views of the fields.
    QString appearanceName() const { return textName(appearance_); }
    QVariant personaOrNull() const;
    bool hasPersona() const { return persona_.has_value(); }
    QVariant personaNameOrNull() const;
    QVariantList endpointValues() const;
    QVariant selectedEndpointIdOrNull() const;
    QVariant endpointsErrorOrNull() const;
    VpnPhase statusPhase() const { return status_.phase; }
    QString statusPhaseName() const { return textName(status_.phase); }
    QVariant statusMessageOrNull() const { return status_.messageOrNull(); }
    QVariant selectedOrNull() const;

    std::shared_ptr<EndpointRepository> repository_;
    std::shared_ptr<LocalPreferences> preferences_;
    std::shared_ptr<VpnAdapter> adapter_;

    bool initialized_ = false;
    bool loadingEndpoints_ = false;
    bool deleting_ = false;
    AppAppearance appearance_ = AppAppearance::system;
    std::optional<Persona> persona_;
    QList<Endpoint> endpoints_;
    std::optional<QString> selectedEndpointId_;
    std::optional<QString> endpointsError_;
    VpnStatus status_ = statuses::disconnected();
    int dataGeneration_ = 0;
};

} // namespace kelvo::ui
