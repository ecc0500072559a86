/*
 * Tests the QML-facing side of AppController on the demo repository and the preview adapter, with
 * only the store faked so writes can fail. Each start* call returns a PendingOperation that emits
 * finished(ok, message) on a later event-loop turn and then deletes itself; run() checks both and
 * returns what was reported. The second test reads properties by name, as QML would, and checks
 * that every property the controller declares notifies through changed().
 */
#include "interface/app/controller.h"
#include "interface/core/api/demo_endpoint_repository.h"
#include "interface/core/vpn/preview_vpn_adapter.h"

#include "fakes.h"
#include "qt_test_support.h"

#include <QMetaProperty>
#include <QPointer>

#include <gtest/gtest.h>

using namespace kelvo::ui;
using namespace kelvo::testing;

namespace {

// Keeps the last finished arguments and how many finished signals arrived.
struct Finished {
    int count = 0;
    bool ok = false;
    QString message;

    void watch(PendingOperation* operation) {
        // Connected without a context object, so the connection ends when the operation is
        // destroyed; run waits for that before returning the record by value.
        QObject::connect(operation, &PendingOperation::finished, [this](bool o, const QString& m) {
            ++count;
            ok = o;
            message = m;
        });
    }
};

class ControllerQmlTest : public ::testing::Test {
  protected:
    Finished run(PendingOperation* operation) {
        Finished finished;
        finished.watch(operation);
        // The QPointer becomes null once the operation deletes itself, which is how self-deletion
        // is observed.
        QPointer<PendingOperation> alive(operation);
        EXPECT_EQ(finished.count, 0) << "completion is reported later, never inside the call";
        EXPECT_TRUE(waitUntil([&] { return finished.count > 0; }));
        // Draining lets the deferred deletion run and would count a second finished signal if one
        // were sent.
        drainEvents();
        EXPECT_EQ(finished.count, 1);
        EXPECT_TRUE(alive.isNull()) << "the operation deletes itself once reported";
        return finished;
    }

    VpnStatusBroadcast broadcast;
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    // With the demo repository and the preview adapter, endpoint ids and statuses are the real
    // demo ones.
    AppController controller{std::make_shared<DemoEndpointRepository>(), std::make_shared<LocalPreferences>(store),
                             std::make_shared<PreviewVpnAdapter>(&broadcast)};
};

QVariant property(const QObject& object, const char* name) { return object.property(name); }

} // namespace

TEST_F(ControllerQmlTest, OperationsReportCompletionAndFailure) {
    EXPECT_TRUE(run(controller.startInitialize()).ok);
    EXPECT_TRUE(run(controller.startCompleteOnboarding(int(Persona::privacy))).ok);
    // startSelect accepts an id string or an Endpoint wrapped in a QVariant; the first demo row is
    // "vpn-gaming-in".
    EXPECT_TRUE(run(controller.startSelect(QStringLiteral("vpn-gaming-de"))).ok);
    EXPECT_EQ(controller.selectedEndpointId(), "vpn-gaming-de");
    EXPECT_TRUE(run(controller.startSelect(QVariant::fromValue(controller.endpoints()[0]))).ok);
    EXPECT_EQ(controller.selectedEndpointId(), "vpn-gaming-in");
    // With the preview adapter, connect still reports success; the status it leaves is checked as
    // phase "error" with the previewOnly message below.
    EXPECT_TRUE(run(controller.startConnect()).ok);
    EXPECT_TRUE(run(controller.startRefresh()).ok);

    store->writeAnswers.mode = Responder<void>::Mode::Fail;
    const Finished failedWrite = run(controller.startSetAppearance(int(AppAppearance::dark)));
    EXPECT_FALSE(failedWrite.ok);
    EXPECT_EQ(failedWrite.message, "fake failure");

    // An out-of-range appearance, a negative persona and a QVariant holding neither an id nor an
    // Endpoint each still return an operation, which reports failure.
    const std::function<PendingOperation*()> invalidCalls[] = {
        [&] { return controller.startSetAppearance(7); },
        [&] { return controller.startCompleteOnboarding(-1); },
        [&] { return controller.startSelect(QVariant(qint64(3))); },
    };
    for (const auto& call : invalidCalls)
        EXPECT_FALSE(run(call()).ok);

    store->writeAnswers.mode = Responder<void>::Mode::Succeed;
    // Writes succeed again, so the deletion finishes and reports its fixed success text.
    const Finished deletion = run(controller.startDeleteInstallationData());
    EXPECT_TRUE(deletion.ok);
    EXPECT_EQ(deletion.message, "Installation data deleted. VPN consent withdrawn.");
}

TEST_F(ControllerQmlTest, PropertiesExposeNullsGadgetsAndNames) {
    // Unset optionals come back as invalid QVariants, which QML sees as null.
    EXPECT_FALSE(property(controller, "persona").isValid());
    EXPECT_FALSE(property(controller, "selected").isValid());
    EXPECT_FALSE(property(controller, "endpointsError").isValid());
    EXPECT_FALSE(property(controller, "statusMessage").isValid());
    EXPECT_EQ(property(controller, "appearanceName"), "system");
    EXPECT_EQ(property(controller, "statusPhaseName"), "disconnected");

    run(controller.startInitialize());
    run(controller.startCompleteOnboarding(int(Persona::privacy)));
    run(controller.startConnect());
    EXPECT_EQ(property(controller, "hasPersona"), true);
    EXPECT_EQ(property(controller, "personaName"), "privacy");
    EXPECT_EQ(property(controller, "persona").value<Persona>(), Persona::privacy);
    // The demo list holds 10 endpoints.
    EXPECT_EQ(property(controller, "endpoints").toList().size(), 10);
    const Endpoint selected = property(controller, "selected").value<Endpoint>();
    // With the privacy persona and nothing stored, the suggestion from the demo list is Toronto.
    EXPECT_EQ(selected.location(), "Toronto, Canada");
    EXPECT_EQ(property(controller, "statusPhaseName"), "error");
    EXPECT_EQ(property(controller, "statusMessage").toString(), statuses::previewOnly().message);

    // Every property notifies through changed().
    const QMetaObject* meta = controller.metaObject();
    // propertyOffset skips the properties QObject itself declares, so only the controller's own
    // are checked.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        EXPECT_EQ(meta->property(i).notifySignal().name(), "changed") << meta->property(i).name();
}
