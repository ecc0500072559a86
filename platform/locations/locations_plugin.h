#pragma once

#include "platform/channels/method_channel.h"
#include "platform/channels/plugin_registry.h"

#include <QObject>

namespace kelvo::locations {

// The desktop's standard folders as QStandardPaths names them, served on the
// channel of locations_protocol.h. The interface does not use it yet; the
// host offers it beside preferences and secure storage.
class LocationsPlugin : public QObject {
    Q_OBJECT
  public:
    static void registerWith(channels::PluginRegistrar* registrar);

    LocationsPlugin(channels::BinaryMessenger* messenger, QObject* parent);
    ~LocationsPlugin() override;

  private:
    void handle(const channels::MethodCall& call, const channels::MethodResult& result);

    channels::MethodChannel channel_;
};

} // namespace kelvo::locations
