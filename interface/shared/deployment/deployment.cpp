/*
 * Exposes the deployment's fixed support address to QML as a constant singleton property.
 */
#include "deployment.h"

namespace kelvo {

namespace {
constexpr auto kSupportEmail = "support@kelvovpn.example";
}

Deployment::Deployment(QObject *parent)
    : QObject(parent)
{
}

QString Deployment::supportEmail()
{
    return QString::fromLatin1(kSupportEmail);
}

} // namespace kelvo
