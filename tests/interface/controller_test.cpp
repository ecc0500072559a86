/*
 * Tests AppController's state rules on fakes whose answers each test chooses: responders answer
 * their calls by succeeding, failing, or holding the future until release() or fail() is called.
 * The fixture counts changed() notifications so tests can check that refused or failed actions
 * stay silent. Cases cover start-up reading stored choices, status events, connect and disconnect
 * outcomes, refusal of refresh and deletion while other work runs, the deletion flow with its
 * stop, status, clear and remove steps, failed writes, and dropping pending work when the
 * controller is destroyed.
 */
#include "interface/app/controller.h"
#include "interface/core/api/demo_endpoint_repository.h"
#include "interface/core/vpn/preview_vpn_adapter.h"

#include "fakes.h"
#include "qt_test_support.h"

#include <gtest/gtest.h>

using namespace kelvo::ui;
using namespace kelvo::testing;
namespace texts = controller_texts;

namespace {

using Mode = Responder<void>::Mode;

// result() blocks until the demo future is ready, so this gives the demo list synchronously.
QList<Endpoint> demoRows() { return DemoEndpointRepository().fetch().result(); }

// A status with the given phase and no message.
VpnStatus phase(VpnPhase p) { return {p, std::nullopt}; }

// The controller on fakes whose answers each test decides.
class ControllerTest : public ::testing::Test {
  protected:
    // Default answers are the demo list for fetches and disconnected for status queries; the
    // counter is connected before any test calls initialize, so start-up notifications are counted
    // too.
    void SetUp() override {
        repository->fetches.value = demoRows();
        adapter->statuses.value = statuses::disconnected();
        QObject::connect(&controller, &AppController::changed, [this] { ++notifications; });
    }

    template <typename T>
    T finish(QFuture<T> future) {
        EXPECT_TRUE(waitFor(future));
        // An empty failure text means the future finished without an error.
        EXPECT_EQ(failureOf(future), "");
        if constexpr (!std::is_void_v<T>)
            return future.result();
    }

  public:
    void start() { finish(controller.initialize()); }
    void startWithPersona(const char* persona) {
        store->values.insert("persona", persona);
        start();
    }

    std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
    std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    // Declared after the fakes, the controller is constructed after them and destroyed before
    // them.
    AppController controller{repository, std::make_shared<LocalPreferences>(store), adapter};
    int notifications = 0;
};

} // namespace

// Runs on the real demo repository and preview adapter; only the store is faked.
TEST(ControllerOnRealCollaborators, FirstStartOnAnEmptyStoreThenDeletion) {
    VpnStatusBroadcast broadcast;
    auto store = std::make_shared<FakeStore>();
    AppController controller(std::make_shared<DemoEndpointRepository>(), std::make_shared<LocalPreferences>(store),
                             std::make_shared<PreviewVpnAdapter>(&broadcast));
    EXPECT_FALSE(controller.initialized());
    QFuture<void> init = controller.initialize();
    // initialize only returns a future; the state changes on later event-loop turns.
    EXPECT_FALSE(controller.initialized()) << "nothing completes inside the call";
    ASSERT_TRUE(waitFor(init));

    EXPECT_TRUE(controller.initialized());
    EXPECT_EQ(controller.appearance(), AppAppearance::system);
    EXPECT_EQ(controller.persona(), std::nullopt);
    EXPECT_EQ(controller.selectedEndpointId(), std::nullopt);
    EXPECT_EQ(controller.endpoints().size(), 10);
    EXPECT_EQ(controller.status(), statuses::disconnected());
    EXPECT_EQ(controller.endpointsError(), std::nullopt);
    EXPECT_FALSE(controller.loadingEndpoints());

    QFuture<void> onboarding = controller.completeOnboarding(Persona::gaming);
    ASSERT_TRUE(waitFor(onboarding));
    // Onboarding as gaming selects the gaming suggestion, Singapore in the demo list.
    EXPECT_EQ(controller.selected()->location(), "Singapore, Singapore");

    QFuture<void> stop = controller.disconnect();
    ASSERT_TRUE(waitFor(stop));
    EXPECT_EQ(controller.status(), statuses::disconnected());

    QFuture<QString> deletion = controller.deleteInstallationData();
    ASSERT_TRUE(waitFor(deletion));
    EXPECT_EQ(deletion.result(), texts::kDeletionDone);
    // The store held only what onboarding wrote, so deletion leaves it empty.
    EXPECT_TRUE(store->values.isEmpty());
    EXPECT_EQ(broadcast.listenerCount(), 1) << "the controller subscribed once and stays subscribed";
}

TEST_F(ControllerTest, StartUpReadsTheStoredChoices) {
    struct Case {
        QVariantMap stored;
        AppAppearance appearance;
        std::optional<Persona> persona;
        std::optional<QString> selectedId;
        std::optional<QString> selectedLocation;
    };
    // Rows: stored words are matched case-sensitively, so "Dark" and "Gaming" are ignored and fall
    // back to system and no persona. A persona with no stored endpoint selects its suggestion,
    // such as privacy giving vpn-privacy-ca. A stored endpoint id wins over the suggestion and is
    // kept even when no listed row has it, which leaves selected() empty. Unrelated keys such as
    // "reminders" are ignored.
    const Case cases[] = {
        {{}, AppAppearance::system, std::nullopt, std::nullopt, std::nullopt},
        {{{"persona", "privacy"}}, AppAppearance::system, Persona::privacy, "vpn-privacy-ca", "Toronto, Canada"},
        {{{"persona", "gaming"}, {"endpoint", "vpn-gone"}}, AppAppearance::system, Persona::gaming, "vpn-gone",
         std::nullopt},
        {{{"appearance", "Dark"}, {"persona", "Gaming"}}, AppAppearance::system, std::nullopt, std::nullopt,
         std::nullopt},
        {{{"appearance", "dark"}, {"endpoint", "vpn-gaming-de"}, {"reminders", true}}, AppAppearance::dark,
         std::nullopt, "vpn-gaming-de", "Frankfurt, Germany"},
    };
    for (const Case& c : cases) {
        auto caseStore = std::make_shared<FakeStore>();
        caseStore->values = c.stored;
        // Each row builds its own controller on its own store but shares the fixture's repository
        // and adapter.
        AppController fresh(repository, std::make_shared<LocalPreferences>(caseStore), adapter);
        finish(fresh.initialize());
        // The label only identifies the row in failure output.
        const QString label = QVariant(c.stored).toString() + QString::number(c.stored.size());
        EXPECT_EQ(fresh.appearance(), c.appearance) << label.toStdString();
        EXPECT_EQ(fresh.persona(), c.persona);
        EXPECT_EQ(fresh.selectedEndpointId(), c.selectedId);
        EXPECT_EQ(fresh.selected() ? std::optional(fresh.selected()->location()) : std::nullopt,
                  c.selectedLocation);
        EXPECT_EQ(fresh.endpointsError(), std::nullopt);
        // Reading choices, including picking the persona's suggestion, writes nothing back to the
        // store.
        EXPECT_TRUE(caseStore->writes.isEmpty()) << "start-up writes nothing";
    }
}

TEST_F(ControllerTest, AnUnknownStoredEndpointSurvivesRefresh) {
    store->values.insert("endpoint", "vpn-gone");
    // "calls" has its own suggestion, yet the stored unknown id is kept through start-up and
    // through a refresh.
    startWithPersona("calls");
    finish(controller.refresh());
    EXPECT_EQ(controller.selectedEndpointId(), "vpn-gone");
    EXPECT_EQ(controller.selected(), std::nullopt);
}

TEST_F(ControllerTest, AFailedStartUpKeepsWhatWasReadAndShowsTheMessage) {
    struct Case {
        const char* name;
        std::function<void(ControllerTest&)> arrange;
        std::optional<Persona> persona;
    };
    // A failing store read, an endpoint stored as a bool and a failing status query all end
    // start-up with kStartupFailed and an empty list. Only the last keeps the persona, since the
    // store had already been read before the query failed; a bad endpoint value drops the persona
    // read with it.
    const Case cases[] = {
        {"store fails", [](ControllerTest& t) { t.store->failReads = true; }, std::nullopt},
        {"endpoint is a flag", [](ControllerTest& t) { t.store->values = {{"persona", "privacy"}, {"endpoint", true}}; },
         std::nullopt},
        {"status query fails",
         [](ControllerTest& t) {
             t.store->values = {{"persona", "privacy"}};
             t.adapter->statuses.mode = Responder<VpnStatus>::Mode::Fail;
         },
         Persona::privacy},
    };
    for (const Case& c : cases) {
        // Fresh fakes for each row, assigned to the fixture members because arrange works through
        // the fixture.
        store = std::make_shared<FakeStore>();
        adapter = std::make_shared<FakeAdapter>();
        adapter->statuses.value = statuses::disconnected();
        c.arrange(*this);
        AppController fresh(repository, std::make_shared<LocalPreferences>(store), adapter);
        finish(fresh.initialize());
        // initialize still completes without failure; the failure shows only through
        // endpointsError.
        EXPECT_TRUE(fresh.initialized()) << c.name;
        EXPECT_EQ(fresh.endpointsError(), texts::kStartupFailed) << c.name;
        EXPECT_EQ(fresh.persona(), c.persona) << c.name;
        EXPECT_TRUE(fresh.endpoints().isEmpty()) << c.name;
    }
}

TEST_F(ControllerTest, ConnectedStatusesAreIgnoredAtStartAndAsEvents) {
    // A connected status at start-up is not taken over; the controller stays at disconnected.
    adapter->statuses.value = phase(VpnPhase::connected);
    start();
    EXPECT_EQ(controller.status(), statuses::disconnected());

    // Events arrive asynchronously, so each check waits for the status to change.
    adapter->broadcast.add(phase(VpnPhase::connecting));
    ASSERT_TRUE(waitUntil([&] { return controller.status().phase == VpnPhase::connecting; }));
    const int before = notifications;
    // A connected event is dropped without a notification, so the status stays connecting.
    adapter->broadcast.add(phase(VpnPhase::connected));
    drainEvents();
    EXPECT_EQ(controller.status().phase, VpnPhase::connecting);
    EXPECT_EQ(notifications, before);

    // A stream error becomes serviceUnavailable with exactly one notification.
    adapter->broadcast.addError("unreachable");
    ASSERT_TRUE(waitUntil([&] { return controller.status() == statuses::serviceUnavailable(); }));
    EXPECT_EQ(notifications, before + 1);
}

TEST_F(ControllerTest, ConnectOnlySetsThePreviewStatusAndNothingWhileBusy) {
    start();
    EXPECT_EQ(controller.selectedEndpointId(), std::nullopt);
    int before = notifications;
    // With nothing selected, connect still finishes, sets previewOnly and calls neither adapter
    // method counted here.
    finish(controller.connect());
    EXPECT_EQ(controller.status(), statuses::previewOnly());
    EXPECT_EQ(notifications, before + 1);
    EXPECT_EQ(adapter->disconnects.calls + adapter->clears.calls, 0) << "the adapter is not asked to connect";

    // awaitingPermission counts as busy; while busy, connect and select return finished futures
    // but change, write and notify nothing.
    adapter->broadcast.add(phase(VpnPhase::awaitingPermission));
    ASSERT_TRUE(waitUntil([&] { return controller.busy(); }));
    before = notifications;
    finish(controller.connect());
    finish(controller.select(demoRows()[0]));
    EXPECT_EQ(controller.status().phase, VpnPhase::awaitingPermission);
    EXPECT_EQ(controller.selectedEndpointId(), std::nullopt);
    EXPECT_TRUE(store->writes.isEmpty());
    EXPECT_EQ(notifications, before);
}

TEST_F(ControllerTest, DisconnectOutcomes) {
    struct Case {
        const char* name;
        Mode stop;
        Responder<VpnStatus>::Mode query;
        VpnStatus reported;
        std::optional<VpnStatus> expected; // none: the call fails
    };
    using QMode = Responder<VpnStatus>::Mode;
    // When stopping fails, the controller asks for the status: a disconnected answer becomes
    // stoppedWithCleanupPending, a running phase becomes stopNotConfirmed, and a failing query
    // fails the call and leaves the status at disconnecting.
    const Case cases[] = {
        {"stopped", Mode::Succeed, QMode::Succeed, {}, statuses::disconnected()},
        {"unconfirmed but stopped", Mode::Fail, QMode::Succeed, statuses::disconnected(),
         statuses::stoppedWithCleanupPending()},
        {"unconfirmed and running", Mode::Fail, QMode::Succeed, phase(VpnPhase::connecting), statuses::stopNotConfirmed()},
        {"unconfirmed, status unknown", Mode::Fail, QMode::Fail, {}, std::nullopt},
    };
    start();
    // All rows run on one controller, each starting from the status the previous row left.
    for (const Case& c : cases) {
        adapter->disconnects.mode = c.stop;
        adapter->statuses.mode = c.query;
        adapter->statuses.value = c.reported;
        QFuture<void> stop = controller.disconnect();
        // disconnecting is set synchronously inside disconnect, before the adapter answers.
        EXPECT_EQ(controller.status(), statuses::disconnecting()) << c.name;
        ASSERT_TRUE(waitFor(stop));
        if (c.expected) {
            EXPECT_EQ(failureOf(stop), "") << c.name;
            EXPECT_EQ(controller.status(), *c.expected) << c.name;
        } else {
            EXPECT_EQ(failureOf(stop), "fake failure") << c.name;
            EXPECT_EQ(controller.status(), statuses::disconnecting()) << c.name;
        }
    }
}

TEST_F(ControllerTest, RefreshIsRefusedWhileALoadRunsOrADeletionRuns) {
    start();
    // Hold keeps the fetch pending, so the second refresh meets a running load.
    repository->fetches.mode = Responder<QList<Endpoint>>::Mode::Hold;
    QFuture<void> first = controller.refresh();
    EXPECT_TRUE(controller.loadingEndpoints());
    int before = notifications;
    // A refused refresh still returns a finished future, but fetches and notifies nothing.
    finish(controller.refresh());
    EXPECT_EQ(notifications, before);
    // Two fetches: one at start-up, one for the first refresh; the refused refresh added none.
    EXPECT_EQ(repository->fetches.calls, 2) << "one at start-up, one now";
    // The held fetch is answered with the first three demo rows, which replace the list.
    repository->fetches.release(demoRows().mid(0, 3));
    finish(first);
    EXPECT_EQ(controller.endpoints().size(), 3);

    // Holding disconnect keeps the deletion at its first step, so this refresh meets a running
    // deletion.
    adapter->disconnects.mode = Mode::Hold;
    QFuture<QString> deletion = controller.deleteInstallationData();
    before = notifications;
    finish(controller.refresh());
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(repository->fetches.calls, 2);
    adapter->disconnects.release();
    finish(deletion);
}

TEST_F(ControllerTest, AFailedLoadKeepsTheListAndTheNextRefreshClearsTheMessage) {
    start();
    // A failed fetch sets kLoadFailed and keeps the 10 rows already shown.
    repository->fetches.mode = Responder<QList<Endpoint>>::Mode::Fail;
    finish(controller.refresh());
    EXPECT_EQ(controller.endpointsError(), texts::kLoadFailed);
    EXPECT_EQ(controller.endpoints().size(), 10);
    repository->fetches.mode = Responder<QList<Endpoint>>::Mode::Hold;
    QFuture<void> again = controller.refresh();
    // Starting a refresh clears the message at once, before the held fetch answers.
    EXPECT_EQ(controller.endpointsError(), std::nullopt);
    repository->fetches.release(demoRows());
    finish(again);
}

TEST_F(ControllerTest, ADeletionOvertakesAPendingLoad) {
    for (const bool loadSucceeds : {true, false}) {
        SCOPED_TRACE(loadSucceeds ? "load succeeds" : "load fails");
        auto localRepository = std::make_shared<FakeRepository>();
        localRepository->fetches.value = demoRows();
        auto localStore = std::make_shared<FakeStore>();
        localStore->values = {{"persona", "privacy"}};
        AppController fresh(localRepository, std::make_shared<LocalPreferences>(localStore), adapter);
        finish(fresh.initialize());

        localRepository->fetches.mode = Responder<QList<Endpoint>>::Mode::Hold;
        // The held load is overtaken by a deletion, which raises dataGeneration from 0 to 1 and
        // clears the loading flag.
        QFuture<void> load = fresh.refresh();
        adapter->disconnects.mode = Mode::Hold;
        QFuture<QString> deletion = fresh.deleteInstallationData();
        EXPECT_EQ(fresh.dataGeneration(), 1);
        EXPECT_FALSE(fresh.loadingEndpoints()) << "the deletion takes the loading flag over";

        // Whether the overtaken load answers with one row or fails, its answer is dropped: the
        // list stays at 10 and no error appears.
        if (loadSucceeds)
            localRepository->fetches.release(demoRows().mid(0, 1));
        else
            localRepository->fetches.fail();
        finish(load);
        EXPECT_EQ(fresh.endpoints().size(), 10) << "the overtaken list is dropped";
        EXPECT_EQ(fresh.endpointsError(), std::nullopt) << "the overtaken error is dropped";
        EXPECT_FALSE(fresh.loadingEndpoints());

        adapter->disconnects.mode = Mode::Succeed;
        adapter->disconnects.release();
        EXPECT_EQ(finish(deletion), texts::kDeletionDone);
        // Once the deletion finishes, the list is emptied.
        EXPECT_TRUE(fresh.endpoints().isEmpty());
    }
}

TEST_F(ControllerTest, DeletionIsRefusedWhileBusy) {
    startWithPersona("gaming");
    // connecting counts as busy, so the deletion is refused with kDeletionWhileBusy, without a
    // notification, a generation change or a disconnect call.
    adapter->broadcast.add(phase(VpnPhase::connecting));
    ASSERT_TRUE(waitUntil([&] { return controller.busy(); }));
    const int before = notifications;
    EXPECT_EQ(finish(controller.deleteInstallationData()), texts::kDeletionWhileBusy);
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(controller.dataGeneration(), 0);
    EXPECT_EQ(adapter->disconnects.calls, 0);

    adapter->broadcast.add(statuses::disconnected());
    ASSERT_TRUE(waitUntil([&] { return !controller.busy(); }));
    adapter->disconnects.mode = Mode::Hold;
    // Holding disconnect keeps the first deletion running while a second one is asked for.
    QFuture<QString> first = controller.deleteInstallationData();
    EXPECT_TRUE(controller.deleting());
    // The second deletion is refused with the same busy text while the first one runs.
    EXPECT_EQ(finish(controller.deleteInstallationData()), texts::kDeletionWhileBusy);
    adapter->disconnects.release();
    EXPECT_EQ(finish(first), texts::kDeletionDone);
}

TEST_F(ControllerTest, DeletionStopsWhenTheVpnKeepsRunning) {
    startWithPersona("gaming");
    // After stopping, the status query still reports an error phase, so the deletion stops before
    // clearing credentials and adopts that status.
    adapter->statuses.value = {VpnPhase::error, QStringLiteral("still up")};
    EXPECT_EQ(finish(controller.deleteInstallationData()), texts::kDeletionNotStopped);
    EXPECT_EQ(controller.status(), (VpnStatus{VpnPhase::error, QStringLiteral("still up")}));
    EXPECT_EQ(adapter->clears.calls, 0);
    // The persona stays both in the store and in the controller.
    EXPECT_EQ(store->values.value("persona"), "gaming");
    EXPECT_EQ(controller.persona(), Persona::gaming);
    EXPECT_FALSE(controller.deleting());
}

TEST_F(ControllerTest, AFailedDeletionStepKeepsEverythingButTheStatus) {
    struct Case {
        const char* name;
        std::function<void(ControllerTest&)> breakStep;
        bool statusQueryFails;
    };
    // Rows: clearing credentials fails, or removing the stored values fails; the third row also
    // makes the status query after the failure fail, so the status becomes statusUnavailable
    // instead of disconnected.
    const Case cases[] = {
        {"credentials stay", [](ControllerTest& t) { t.adapter->clears.mode = Mode::Fail; }, false},
        {"store fails", [](ControllerTest& t) { t.store->failRemovals = true; }, false},
        {"credentials stay, status unknown", [](ControllerTest& t) { t.adapter->clears.mode = Mode::Fail; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<FakeStore>();
        store->values = {{"persona", "calls"}, {"appearance", "light"}};
        adapter = std::make_shared<FakeAdapter>();
        adapter->statuses.value = statuses::disconnected();
        AppController fresh(repository, std::make_shared<LocalPreferences>(store), adapter);
        finish(fresh.initialize());
        c.breakStep(*this);
        if (c.statusQueryFails) {
            // The first query (inside the flow) answers; the one after the failure does not.
            adapter->statuses.mode = Responder<VpnStatus>::Mode::Hold;
        }
        QFuture<QString> deletion = fresh.deleteInstallationData();
        if (c.statusQueryFails) {
            // heldCount returns to 1 only after the released query has been answered and the flow
            // has issued its next query, which is then failed.
            ASSERT_TRUE(waitUntil([&] { return adapter->statuses.heldCount() == 1; }));
            adapter->statuses.release(statuses::disconnected());
            ASSERT_TRUE(waitUntil([&] { return adapter->statuses.heldCount() == 1; }));
            adapter->statuses.fail();
        }
        EXPECT_EQ(finish(deletion), texts::kDeletionFailed);
        EXPECT_EQ(fresh.status(), c.statusQueryFails ? statuses::statusUnavailable() : statuses::disconnected());
        EXPECT_EQ(fresh.persona(), Persona::calls);
        EXPECT_EQ(fresh.appearance(), AppAppearance::light);
        // The calls suggestion from start-up stays selected.
        EXPECT_EQ(fresh.selectedEndpointId(), "vpn-communication-in");
        EXPECT_EQ(fresh.endpoints().size(), 10);
        EXPECT_FALSE(fresh.deleting());
    }
}

TEST_F(ControllerTest, ASuccessfulDeletionResetsEverything) {
    // A key the controller does not own, "foreign", survives deletion; only the controller's own
    // keys are removed.
    store->values = {{"persona", "everyday"}, {"appearance", "dark"}, {"foreign", "kept"}};
    start();
    // Connecting first shows that deletion still stops the adapter from the preview status.
    finish(controller.connect());
    EXPECT_EQ(finish(controller.deleteInstallationData()), texts::kDeletionDone);
    // A successful deletion stops the VPN once and clears credentials once.
    EXPECT_EQ(adapter->disconnects.calls, 1);
    EXPECT_EQ(adapter->clears.calls, 1);
    EXPECT_EQ(store->values, (QVariantMap{{"foreign", "kept"}}));
    EXPECT_TRUE(controller.initialized());
    EXPECT_EQ(controller.appearance(), AppAppearance::system);
    EXPECT_EQ(controller.persona(), std::nullopt);
    EXPECT_EQ(controller.selectedEndpointId(), std::nullopt);
    EXPECT_TRUE(controller.endpoints().isEmpty());
    EXPECT_EQ(controller.status(), statuses::disconnected());
    EXPECT_FALSE(controller.deleting());
    // The one successful deletion raised the generation to 1; the refused deletion earlier kept it
    // at 0.
    EXPECT_EQ(controller.dataGeneration(), 1);
}

TEST_F(ControllerTest, OnboardingSelectsTheSuggestionFirstAndKeepsALaterSelection) {
    start();
    finish(controller.completeOnboarding(Persona::gaming));
    // The gaming suggestion from the demo list is vpn-gaming-sg.
    EXPECT_EQ(controller.selectedEndpointId(), "vpn-gaming-sg");
    finish(controller.select(demoRows()[3]));
    store->writes.clear();

    const int before = notifications;
    // A second onboarding keeps the later selection rather than moving to the privacy suggestion,
    // yet writes persona then endpoint and notifies once.
    finish(controller.completeOnboarding(Persona::privacy));
    EXPECT_EQ(controller.persona(), Persona::privacy);
    EXPECT_EQ(controller.selectedEndpointId(), "vpn-gaming-uk");
    EXPECT_EQ(store->writes, (QList<std::pair<QString, QString>>{{"persona", "privacy"}, {"endpoint", "vpn-gaming-uk"}}));
    EXPECT_EQ(notifications, before + 1);
}

TEST_F(ControllerTest, FailedWritesReachTheCaller) {
    start();
    store->writeAnswers.mode = Mode::Fail;
    int before = notifications;

    QFuture<void> onboarding = controller.completeOnboarding(Persona::calls);
    // demoRows()[0] is vpn-gaming-in; the selection changes even though its write fails.
    QFuture<void> selection = controller.select(demoRows()[0]);
    QFuture<void> appearance = controller.setAppearance(AppAppearance::dark);
    ASSERT_TRUE(waitFor(onboarding) && waitFor(selection) && waitFor(appearance));
    for (auto* f : {&onboarding, &selection, &appearance})
        EXPECT_EQ(failureOf(*f), "fake failure");
    // Each of the three writes fails with "fake failure" and none notifies.
    EXPECT_EQ(notifications, before) << "no notification follows a failed write";
    EXPECT_EQ(controller.persona(), Persona::calls) << "onboarding changed its fields before writing";
    EXPECT_EQ(controller.selectedEndpointId(), "vpn-gaming-in");
    EXPECT_EQ(controller.appearance(), AppAppearance::system) << "the appearance changes only after the write";
}

TEST_F(ControllerTest, AppearanceUnchangedOrDuringDeletionWritesNothing) {
    start();
    int before = notifications;
    // Setting the appearance already in use writes and notifies nothing.
    finish(controller.setAppearance(AppAppearance::system));
    EXPECT_TRUE(store->writes.isEmpty());
    EXPECT_EQ(notifications, before);

    adapter->disconnects.mode = Mode::Hold;
    QFuture<QString> deletion = controller.deleteInstallationData();
    before = notifications;
    // While a held deletion runs, setAppearance finishes without writing or notifying.
    finish(controller.setAppearance(AppAppearance::dark));
    EXPECT_TRUE(store->writes.isEmpty());
    EXPECT_EQ(notifications, before);
    adapter->disconnects.release();
    finish(deletion);

    // After the deletion, appearance writes work again and the store holds "light".
    finish(controller.setAppearance(AppAppearance::light));
    EXPECT_EQ(controller.appearance(), AppAppearance::light);
    EXPECT_EQ(store->values.value("appearance"), "light");
}

TEST_F(ControllerTest, EveryVisibleChangeNotifiesSynchronously) {
    QList<bool> initializedAtNotification;
    QObject::connect(&controller, &AppController::changed,
                     [&] { initializedAtNotification.append(controller.initialized()); });
    // initialized() is already true at the first notification, the status read, and at each later
    // one.
    start();
    // Status read (initialized), refresh starts, refresh ends, start-up done.
    EXPECT_EQ(initializedAtNotification, (QList<bool>{true, true, true, true}));
}

TEST(ControllerLifetime, OperationsInFlightStopWhenTheControllerGoesAway) {
    auto repository = std::make_shared<FakeRepository>();
    // The fetch is held so start-up is still pending when the controller is destroyed.
    repository->fetches.mode = Responder<QList<Endpoint>>::Mode::Hold;
    auto adapter = std::make_shared<FakeAdapter>();
    adapter->statuses.value = statuses::disconnected();
    auto controller = std::make_unique<AppController>(
        repository, std::make_shared<LocalPreferences>(std::make_shared<FakeStore>()), adapter);
    QFuture<void> init = controller->initialize();
    ASSERT_TRUE(waitUntil([&] { return repository->fetches.heldCount() == 1; }));
    controller.reset();
    // Releasing the fetch and sending a status event after destruction must not reach the
    // destroyed controller or resume its start-up.
    repository->fetches.release(demoRows());
    adapter->broadcast.add(phase(VpnPhase::connecting));
    drainEvents();
    EXPECT_FALSE(init.isFinished()) << "the start-up of a destroyed controller is never resumed";
}
