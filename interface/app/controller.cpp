/*
 * AppController holds the interface state and runs each user action as a coroutine returning a
 * QFuture. The start* methods wrap each coroutine in a PendingOperation for QML. initialize is
 * meant to run first: it loads preferences, subscribes to adapter events, reads the current status
 * and then refreshes endpoints. Operations share deleting_, loadingEndpoints_ and dataGeneration_.
 * A deletion bumps the generation so that an endpoint fetch already in flight drops its result,
 * and busy() makes select, connect and a second deletion do nothing while a deletion or busy phase
 * lasts.
 */
#include "interface/app/controller.h"

#include "interface/core/async/future_coroutine.h"
#include "interface/core/models/persona.h"

namespace kelvo::ui {
namespace {

namespace keys = preference_keys;
namespace texts = controller_texts;

std::optional<QString> textValue(const PreferenceValues& values, const char* key) {
    const QVariant v = values.value(QString::fromLatin1(key));
    // A stored value of any other type counts as absent, the same as a missing key.
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

QString text(const char* literal) { return QString::fromUtf8(literal); }

} // namespace

AppController::AppController(std::shared_ptr<EndpointRepository> repository,
                             std::shared_ptr<LocalPreferences> preferences, std::shared_ptr<VpnAdapter> adapter,
                             QObject* parent)
    : QObject(parent), repository_(std::move(repository)), preferences_(std::move(preferences)),
      adapter_(std::move(adapter)) {}

bool AppController::busy() const { return deleting_ || isBusyPhase(status_.phase); }

std::optional<Endpoint> AppController::selected() const {
    // An id with no loaded endpoint, such as one saved before endpoints were fetched, gives
    // nothing.
    if (!selectedEndpointId_)
        return std::nullopt;
    for (const Endpoint& endpoint : endpoints_) {
        if (endpoint.id == *selectedEndpointId_)
            return endpoint;
    }
    return std::nullopt;
}

void AppController::subscribeToAdapter() {
    // The only subscription; it lives as long as the controller.
    adapter_->events().listen(
        this,
        [this](const VpnStatus& status) {
            // Adapter statuses with phase connected are never shown; the same filter is applied to
            // the status read during initialize.
            if (status.phase == VpnPhase::connected)
                return;
            status_ = status;
            notify();
        },
        [this](const QString&) {
            // A failure on the event stream replaces the status with the service-unavailable one.
            status_ = statuses::serviceUnavailable();
            notify();
        });
}

QFuture<void> AppController::initialize() {
    if (initialized_)
        co_return;
    bool failed = false;
    try {
        const PreferenceValues values = co_await preferences_->load();
        const std::optional<QString> appearance = textValue(values, keys::kAppearance);
        // An unknown appearance name falls back to system rather than failing startup.
        appearance_ = appearance ? fromTextName<AppAppearance>(*appearance).value_or(AppAppearance::system)
                                 : AppAppearance::system;
        const std::optional<QString> persona = textValue(values, keys::kPersona);
        persona_ = persona ? fromTextName<Persona>(*persona) : std::nullopt;
        const std::optional<QString> endpoint = textValue(values, keys::kEndpoint);
        // A saved endpoint wins over the persona's suggestion; with neither, the selection is
        // cleared.
        if (endpoint)
            selectedEndpointId_ = endpoint;
        else if (persona_)
            selectedEndpointId_ = suggestedEndpointId(*persona_);
        else
            selectedEndpointId_.reset();

        subscribeToAdapter();

        const VpnStatus status = co_await adapter_->getStatus();
        if (status.phase != VpnPhase::connected)
            status_ = status;
        // The preferences and status are published before endpoints load, so the view can leave
        // its startup state while refresh runs.
        initialized_ = true;
        notify();

        co_await refresh();
        initialized_ = true;
        notify();
    } catch (...) {
        failed = true;
    }
    // A failure anywhere in startup still marks the controller initialized, so the view shows the
    // error instead of waiting.
    if (failed) {
        endpointsError_ = text(texts::kStartupFailed);
        initialized_ = true;
        notify();
    }
}

QFuture<void> AppController::refresh() {
    if (loadingEndpoints_ || deleting_)
        co_return;
    // Only deleteInstallationData changes the generation. A difference after the fetch means a
    // deletion began meanwhile and now owns the endpoint state.
    const int generation = dataGeneration_;
    loadingEndpoints_ = true;
    endpointsError_.reset();
    notify();

    QList<Endpoint> loaded;
    bool fetched = true;
    try {
        loaded = co_await repository_->fetch();
    } catch (...) {
        fetched = false;
    }

    const bool overtaken = dataGeneration_ != generation;
    if (fetched) {
        if (overtaken || deleting_) {
            // When overtaken, the deletion has already cleared loadingEndpoints_, so this fetch
            // leaves it alone.
            if (!overtaken)
                loadingEndpoints_ = false;
            notify();
            co_return;
        }
        endpoints_ = loaded;
        // A fresh install with a persona but no saved endpoint gets the persona's suggested
        // endpoint here.
        if (!selectedEndpointId_ && persona_)
            selectedEndpointId_ = suggestedEndpointId(*persona_);
        loadingEndpoints_ = false;
        notify();
    } else {
        if (!overtaken && !deleting_)
            endpointsError_ = text(texts::kLoadFailed);
        if (!overtaken)
            loadingEndpoints_ = false;
        notify();
    }
}

QFuture<void> AppController::select(const Endpoint& endpoint) {
    if (busy())
        co_return;
    const QString id = endpoint.id;
    // The selection changes before the save finishes, and the view is notified only after the
    // save. A failing save propagates through the returned future.
    selectedEndpointId_ = id;
    co_await preferences_->save(keys::kEndpoint, id);
    notify();
}

QFuture<void> AppController::connect() {
    if (!busy()) {
        // No tunnel is started from the interface: a connect request only
        // says so.
        status_ = statuses::previewOnly();
        notify();
    }
    // connect does no asynchronous work, so it returns an already finished future instead of
    // suspending.
    return async::readyFuture();
}

QFuture<void> AppController::disconnect() {
    status_ = statuses::disconnecting();
    notify();
    // co_await is not allowed inside a catch handler, so the failure is recorded and settled after
    // the try block.
    bool stopped = true;
    try {
        co_await adapter_->disconnect();
    } catch (...) {
        stopped = false;
    }
    if (stopped) {
        status_ = statuses::disconnected();
    } else {
        // Settle an unconfirmed stop by asking; a failing query fails the call.
        const VpnStatus now = co_await adapter_->getStatus();
        status_ = now.phase == VpnPhase::disconnected ? statuses::stoppedWithCleanupPending()
                                                      : statuses::stopNotConfirmed();
    }
    notify();
}

QFuture<void> AppController::completeOnboarding(Persona persona) {
    const std::optional<Persona> previous = persona_;
    persona_ = persona;
    // First onboarding, or one with no selection, takes the persona's suggestion; re-onboarding
    // from one persona to another keeps an existing selection.
    if (!previous || !selectedEndpointId_)
        selectedEndpointId_ = suggestedEndpointId(persona);
    co_await preferences_->save(keys::kPersona, textName(persona));
    // A deletion may have cleared the selection while the first write ran;
    // then there is nothing to write back.
    if (selectedEndpointId_)
        co_await preferences_->save(keys::kEndpoint, *selectedEndpointId_);
    notify();
}

QFuture<void> AppController::setAppearance(AppAppearance appearance) {
    if (deleting_ || appearance == appearance_)
        co_return;
    // The value is saved before it is applied, so a failed save leaves appearance_ unchanged.
    co_await preferences_->save(keys::kAppearance, textName(appearance));
    appearance_ = appearance;
    notify();
}

QFuture<QString> AppController::deleteInstallationData() {
    if (busy())
        co_return text(texts::kDeletionWhileBusy);
    // Setting deleting_ makes busy() true and makes refresh return early. Bumping the generation
    // makes a fetch already in flight discard its result.
    deleting_ = true;
    dataGeneration_ += 1;
    loadingEndpoints_ = false;
    notify();

    QString result;
    bool failed = false;
    try {
        co_await adapter_->disconnect();
        const VpnStatus now = co_await adapter_->getStatus();
        status_ = now;
        // Stored data is cleared only after the adapter confirms the disconnected phase. Otherwise
        // credentials and preferences stay as they were.
        if (now.phase != VpnPhase::disconnected) {
            result = text(texts::kDeletionNotStopped);
        } else {
            // Credentials are cleared before preferences, and the in-memory state is reset only
            // after both calls succeed.
            co_await adapter_->clearCredentials();
            co_await preferences_->clear();
            appearance_ = AppAppearance::system;
            persona_.reset();
            selectedEndpointId_.reset();
            endpoints_.clear();
            endpointsError_.reset();
            status_ = statuses::disconnected();
            notify();
            result = text(texts::kDeletionDone);
        }
    } catch (...) {
        failed = true;
    }
    // The failure path needs co_await, which cannot run in a handler. A status read that also
    // fails falls back to status unavailable.
    if (failed) {
        try {
            status_ = co_await adapter_->getStatus();
        } catch (...) {
            status_ = statuses::statusUnavailable();
        }
        notify();
        result = text(texts::kDeletionFailed);
    }
    // deleting_ is reset on every path, success, refusal or failure, before the message is
    // returned.
    deleting_ = false;
    notify();
    co_return result;
}

// QML views.

QVariant AppController::personaOrNull() const { return persona_ ? QVariant::fromValue(*persona_) : QVariant(); }

// Absent values become a null QVariant, which QML sees as null.
QVariant AppController::personaNameOrNull() const { return persona_ ? QVariant(textName(*persona_)) : QVariant(); }

QVariantList AppController::endpointValues() const {
    QVariantList values;
    values.reserve(endpoints_.size());
    for (const Endpoint& endpoint : endpoints_)
        values.append(QVariant::fromValue(endpoint));
    return values;
}

QVariant AppController::selectedEndpointIdOrNull() const {
    return selectedEndpointId_ ? QVariant(*selectedEndpointId_) : QVariant();
}

QVariant AppController::endpointsErrorOrNull() const {
    return endpointsError_ ? QVariant(*endpointsError_) : QVariant();
}

QVariant AppController::selectedOrNull() const {
    const std::optional<Endpoint> endpoint = selected();
    return endpoint ? QVariant::fromValue(*endpoint) : QVariant();
}

// QML operations.

PendingOperation* AppController::startInitialize() { return PendingOperation::track(initialize(), this); }

PendingOperation* AppController::startRefresh() { return PendingOperation::track(refresh(), this); }

PendingOperation* AppController::startSelect(const QVariant& endpointOrId) {
    Endpoint endpoint;
    // When only an id string is given, the other endpoint fields keep their defaults; select uses
    // only the id.
    if (endpointOrId.metaType() == QMetaType::fromType<Endpoint>())
        endpoint = endpointOrId.value<Endpoint>();
    else if (endpointOrId.typeId() == QMetaType::QString)
        endpoint.id = endpointOrId.toString();
    else
        return PendingOperation::failure(QStringLiteral("select needs an endpoint or its id"), this);
    return PendingOperation::track(select(endpoint), this);
}

PendingOperation* AppController::startConnect() { return PendingOperation::track(connect(), this); }

PendingOperation* AppController::startDisconnect() { return PendingOperation::track(disconnect(), this); }

PendingOperation* AppController::startCompleteOnboarding(int persona) {
    // QML passes an enum position; positions outside the enum give an immediately failed operation
    // instead of a call.
    const std::optional<Persona> value = fromPosition<Persona>(persona);
    if (!value)
        return PendingOperation::failure(QStringLiteral("Unknown persona %1").arg(persona), this);
    return PendingOperation::track(completeOnboarding(*value), this);
}

PendingOperation* AppController::startSetAppearance(int appearance) {
    const std::optional<AppAppearance> value = fromPosition<AppAppearance>(appearance);
    if (!value)
        return PendingOperation::failure(QStringLiteral("Unknown appearance %1").arg(appearance), this);
    return PendingOperation::track(setAppearance(*value), this);
}

PendingOperation* AppController::startDeleteInstallationData() {
    return PendingOperation::track(deleteInstallationData(), this);
}

} // namespace kelvo::ui
