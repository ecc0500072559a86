#pragma once

#include "platform/channels/messenger_link.h"
#include "platform/channels/plugin_registry.h"

#include <QQuickView>

#include <memory>

// The only window: it owns the channel link between host and interface,
// the plugins registered on it and, later, the VPN bridge.
class MainWindow : public QQuickView
{
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 540;
    static constexpr int kMinimumHeight = 640;
    static constexpr int kInitialWidth = 1100;
    static constexpr int kInitialHeight = 780;

    // An empty preferences file means the user's default one.
    explicit MainWindow(const QString &preferencesFile = {});
    ~MainWindow() override;

    // Declares the interface locale, registers the plugins and sets the window
    // up; then the interface can run.
    void setUp();

    kelvo::channels::BinaryMessenger *interfaceMessenger() { return m_link.interfaceSide(); }

private:
    QString m_preferencesFile;
    kelvo::channels::MessengerLink m_link;
    kelvo::channels::PluginRegistry m_registry;
    // The VPN bridge, owned for the window's whole life; empty until it is
    // created in setUp().
    std::unique_ptr<QObject> m_vpnBridge;
};
