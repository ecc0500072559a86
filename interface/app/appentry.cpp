#include "appentry.h"

#include "interfaceregistration.h"
#if __has_include("licenses/productlicenses.h")
#include "licenses/productlicenses.h"
#define KELVO_HAVE_LICENSE_REGISTRY 1
#endif

#include "interface/app/controller.h"
#include "interface/core/api/demo_endpoint_repository.h"
#include "interface/core/security/preferences.h"
#include "interface/core/vpn/preview_vpn_adapter.h"
#include "interface/core/vpn/vpn_status_broadcast.h"
#include "platform/channels/channel_error.h"
#include "platform/preferences/platform_preferences_store.h"

#include <QQmlEngine>
#include <QQuickView>
#include <QUrl>

#include <cstdio>
#include <exception>
#include <memory>

namespace {
constexpr auto kAppViewUrl = "qrc:/qt/qml/KelvoVPN/app/KelvoVpnApp.qml";

} // namespace

namespace kelvo {

bool startInterface(QQuickView *view, channels::BinaryMessenger *messenger, InterfaceHandles *handles)
{
    // 1. The view's engine exists already; make the interface known to it.
    registerInterface(view->engine());

    // 2. The licences of what the product ships.
#ifdef KELVO_HAVE_LICENSE_REGISTRY
    registerProductLicenses();
#endif

    // 3. The preferences store; without the host's plugin the interface
    //    cannot start.
    std::shared_ptr<preferences::PlatformPreferencesStore> store;
    try {
        store = preferences::PlatformPreferencesStore::create(messenger);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "KelvoVPN cannot start: the preferences store is unavailable (%s)\n",
                     error.what());
        return false;
    }

    // 4.-7. Preferences, the preview adapter on its status stream, the
    //    built-in catalogue and the controller. They live for the whole
    //    process, as long as the view.
    auto preferences = std::make_shared<ui::LocalPreferences>(store);
    auto *statusStream = new ui::VpnStatusBroadcast(view);
    auto adapter = std::make_shared<ui::PreviewVpnAdapter>(statusStream);
    auto repository = std::make_shared<ui::DemoEndpointRepository>();
    auto *controller = new ui::AppController(repository, preferences, adapter, view);

    // 8. The application view.
    view->setInitialProperties({ { QStringLiteral("controller"), QVariant::fromValue<QObject *>(controller) } });
    view->setSource(QUrl(QLatin1String(kAppViewUrl)));
    if (view->status() == QQuickView::Error) {
        for (const auto &error : view->errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return false;
    }

    if (handles) {
        handles->controller = controller;
        handles->publishStatus = [statusStream](const QString &phase, const QString &message) {
            const auto parsed = ui::fromTextName<ui::VpnPhase>(phase);
            if (!parsed)
                return;
            ui::VpnStatus status;
            status.phase = *parsed;
            if (!message.isEmpty())
                status.message = message;
            statusStream->add(status);
        };
    }
    return true;
}

} // namespace kelvo

int kelvo_app_main(QQuickView *view, kelvo::channels::BinaryMessenger *messenger)
{
    try {
        return kelvo::startInterface(view, messenger) ? 0 : 1;
    } catch (...) {
        // Nothing may cross the C boundary.
        std::fprintf(stderr, "KelvoVPN cannot start: unexpected failure\n");
        return 1;
    }
}
