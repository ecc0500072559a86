#pragma once

#include "appexport.h"

#include <QString>

#include <functional>

class QObject;
class QQuickView;

namespace kelvo::channels {
class BinaryMessenger;
}

namespace kelvo {

// What a tool that drives the interface (the screenshot driver) gets back
// from starting it: the controller and a way to publish a VPN status on the
// preview adapter's stream, as a real VPN service would.
struct InterfaceHandles
{
    QObject *controller = nullptr;
    std::function<void(const QString &phase, const QString &message)> publishStatus;
};

// Builds the interface's collaborators and shows the application view in
// `view`. Returns false, after printing why, when the preferences store
// cannot be created (no preferences plugin on the other end of `messenger`).
KELVO_APP_EXPORT bool startInterface(QQuickView *view, channels::BinaryMessenger *messenger,
                                     InterfaceHandles *handles = nullptr);

} // namespace kelvo

// The entry point the host runs: 0 when the interface is shown, 1 when it
// could not start.
extern "C" KELVO_APP_EXPORT int kelvo_app_main(QQuickView *view,
                                               kelvo::channels::BinaryMessenger *messenger);
