#include "mainwindow.h"

#include "interfacelocale.h"
#include "pluginregistration.h"

#include "host_vpn_bridge.h"

namespace {
constexpr auto kWindowTitle = "KelvoVPN";
} // namespace

MainWindow::MainWindow(const QString &preferencesFile)
    : m_preferencesFile(preferencesFile)
    , m_registry(m_link.hostSide())
{
    setResizeMode(QQuickView::SizeRootObjectToView);
    resize(kInitialWidth, kInitialHeight);
}

MainWindow::~MainWindow() = default;

void MainWindow::setUp()
{
    declareInterfaceLocale(engine());
    registerPlatformPlugins(m_registry, m_preferencesFile);

    // ---- VPN bridge -------------------------------------------------------
    // The bridge is created here, on m_link.hostSide(), and kept in
    // m_vpnBridge, so its channels exist before the window is first shown.
    m_vpnBridge = std::make_unique<kelvo::bridge::HostVpnBridge>(m_link.hostSide(), m_preferencesFile);
    // -----------------------------------------------------------------------

    setMinimumSize(QSize(kMinimumWidth, kMinimumHeight));
    setTitle(QString::fromLatin1(kWindowTitle));
}
