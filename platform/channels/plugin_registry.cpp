/*
 * Keeps one registrar per plugin name, each owned by the registry as a Qt child. registerPlugin
 * reserves the name through registrarFor, runs the registration, and releases the name if the
 * registration threw, logging why. A registration that throws is caught here, so the loop of
 * registrations continues.
 */
#include "platform/channels/plugin_registry.h"

#include <QDebug>

#include <exception>

namespace kelvo::channels {

PluginRegistrar::PluginRegistrar(BinaryMessenger* messenger, QString pluginName, QObject* parent)
    : QObject(parent), messenger_(messenger), pluginName_(std::move(pluginName)) {}

PluginRegistry::PluginRegistry(BinaryMessenger* hostMessenger, QObject* parent)
    : QObject(parent), messenger_(hostMessenger) {}

// A taken name gives nullptr instead of a second registrar. The new registrar is parented to the
// registry, so it is deleted with it.
PluginRegistrar* PluginRegistry::registrarFor(const QString& pluginName) {
    if (registrars_.contains(pluginName))
        return nullptr;
    auto* registrar = new PluginRegistrar(messenger_, pluginName, this);
    registrars_.insert(pluginName, registrar);
    return registrar;
}

bool PluginRegistry::registerPlugin(const QString& pluginName, const Registration& registration) {
    PluginRegistrar* registrar = registrarFor(pluginName);
    if (!registrar) {
        qWarning().noquote() << "Plugin" << pluginName << "is already registered";
        return false;
    }
    QString failure;
    try {
        // The name is already in registrars_ while this runs, so a nested registerPlugin under the
        // same name is refused.
        registration(registrar);
        return true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    qWarning().noquote() << "Could not register plugin" << pluginName << ":" << failure;
    // The registrar stays alive (as a child of the registry): handlers that
    // the registration set up before it threw may still refer to its objects.
    registrars_.remove(pluginName);
    return false;
}

} // namespace kelvo::channels
