#pragma once

#include <QObject>
#include <QString>

namespace kelvo::ui {

// The fixed texts and facts of the records, for QML (register one instance as
// a singleton). Values are the enumerations' integers; an integer outside an
// enumeration gives an empty text.
class ModelTexts : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDesktopPlatform READ isDesktopPlatform CONSTANT)
    Q_PROPERTY(bool usesPrivilegedDesktopHelper READ usesPrivilegedDesktopHelper CONSTANT)

  public:
    using QObject::QObject;

    bool isDesktopPlatform() const;
    bool usesPrivilegedDesktopHelper() const;

    Q_INVOKABLE QString personaName(int persona) const;
    Q_INVOKABLE QString personaLabel(int persona) const;
    Q_INVOKABLE QString suggestedEndpointId(int persona) const;
    Q_INVOKABLE QString appearanceName(int appearance) const;
    Q_INVOKABLE QString appearanceLabel(int appearance) const;
    Q_INVOKABLE QString appearanceDescription(int appearance) const;
    Q_INVOKABLE QString endpointStateLabel(int state) const;
    Q_INVOKABLE QString vpnPhaseName(int phase) const;
    Q_INVOKABLE bool isBusyPhase(int phase) const;
    Q_INVOKABLE QString legalDocumentTitle(int document) const;
    Q_INVOKABLE QString legalDocumentAssetPath(int document) const;
};

} // namespace kelvo::ui
