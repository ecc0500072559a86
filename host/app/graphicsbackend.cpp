/*
 * Switches Qt Quick to its software renderer when no GPU can be used, unless the environment
 * already names a backend. A GPU counts as usable when any DRM render node in /dev/dri can be both
 * read and written by this process.
 */
#include "graphicsbackend.h"

#include <QDir>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace {
constexpr auto kRenderNodeFolder = "/dev/dri";
constexpr auto kRenderNodePattern = "renderD*";

bool userChoseBackend()
{
    return !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
}

bool mesaForcedToSoftware()
{
    // Only the exact value "1" counts; any other value leaves the render-node check to decide.
    return qEnvironmentVariable("LIBGL_ALWAYS_SOFTWARE") == QLatin1String("1");
}
} // namespace

bool prefersSoftwareRenderer(const char *renderNodeFolder)
{
    if (mesaForcedToSoftware())
        return true;
    // A render node we may open means a GPU driver can take the work.
    const QDir folder(QString::fromLocal8Bit(renderNodeFolder));
    // Render nodes are device files, which QDir lists only when QDir::System is in the filter.
    const auto nodes = folder.entryInfoList({ QLatin1String(kRenderNodePattern) }, QDir::System | QDir::Files);
    for (const QFileInfo &node : nodes) {
        if (node.isReadable() && node.isWritable())
            return false;
    }
    // A missing folder, no nodes, or no node that is both readable and writable all lead to
    // software.
    return true;
}

void chooseSceneGraphBackend()
{
    if (userChoseBackend())
        return;
    if (prefersSoftwareRenderer(kRenderNodeFolder))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
