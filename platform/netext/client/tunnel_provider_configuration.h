#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace kelvo::netext {

// A saved tunnel-provider configuration as the host sees it. Values of
// providerConfiguration are QByteArray (bytes) or QString (text); the
// tunnel payload travels as bytes under "payload".
struct TunnelProviderConfiguration {
    QString name;
    QVariantMap providerConfiguration;
    QString extension = QStringLiteral("Burrowgate");
};

} // namespace kelvo::netext
