#pragma once
// How a host registers a plugin
// -----------------------------
// A plugin is a class with a static registration function that receives a
// PluginRegistrar. It creates its channels on registrar->messenger() (the
// host's end of the link) and keeps its own objects alive by parenting them
// to the registrar:
//
//   void PreferencesPlugin::registerWith(PluginRegistrar* registrar) {
//       auto* plugin = new PreferencesPlugin(registrar);   // owned by the registrar
//       MethodChannel(registrar->messenger(), kChannel).setMethodCallHandler(...);
//   }
//
// The host creates one PluginRegistry on the host end of its MessengerLink and
// registers every plugin under a name, each in its own guard:
//
//   PluginRegistry registry(link.hostSide());
//   registry.registerPlugin("preferences", &PreferencesPlugin::registerWith);
//
// A registration that throws is logged and start-up continues; the name then
// counts as not registered.

#include "platform/channels/binary_messenger.h"

#include <QMap>
#include <QObject>
#include <QStringList>

#include <functional>

namespace kelvo::channels {

// What one plugin receives at registration; it owns the plugin's objects.
class PluginRegistrar : public QObject {
    Q_OBJECT
  public:
    PluginRegistrar(BinaryMessenger* messenger, QString pluginName, QObject* parent);

    BinaryMessenger* messenger() const { return messenger_; }
    const QString& pluginName() const { return pluginName_; }

  private:
    BinaryMessenger* messenger_;
    QString pluginName_;
};

class PluginRegistry : public QObject {
    Q_OBJECT
  public:
    using Registration = std::function<void(PluginRegistrar* registrar)>;

    explicit PluginRegistry(BinaryMessenger* hostMessenger, QObject* parent = nullptr);

    // The registrar for a new plugin name; nullptr when the name is taken.
    PluginRegistrar* registrarFor(const QString& pluginName);

    // Runs the registration in a guard. Returns false (and logs why) when the
    // name is taken or the registration threw; the name then stays free.
    bool registerPlugin(const QString& pluginName, const Registration& registration);

    bool hasPlugin(const QString& pluginName) const { return registrars_.contains(pluginName); }
    QStringList pluginNames() const { return registrars_.keys(); }
    BinaryMessenger* messenger() const { return messenger_; }

  private:
    BinaryMessenger* messenger_;
    QMap<QString, PluginRegistrar*> registrars_;
};

} // namespace kelvo::channels
