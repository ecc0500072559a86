#pragma once

#include "interface/core/models/enumerations.h"

#include <QList>
#include <QObject>
#include <QString>

namespace kelvo::ui {

// The label the locations screen shows for a state ("Preview" for mock).
QString endpointStateLabel(EndpointState state);

// One VPN location. Built once and only read afterwards; QML reads it as a
// value with the properties below.
struct Endpoint {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString city MEMBER city CONSTANT)
    Q_PROPERTY(QString country MEMBER country CONSTANT)
    Q_PROPERTY(QString countryCode MEMBER countryCode CONSTANT)
    Q_PROPERTY(QString group MEMBER group CONSTANT)
    Q_PROPERTY(kelvo::ui::EndpointState state MEMBER state CONSTANT)
    Q_PROPERTY(QString location READ location CONSTANT)

  public:
    QString id;
    QString city;
    QString country;
    QString countryCode; // two upper-case letters; chooses the flag
    QString group;       // "Gaming", "Privacy", "Calls & access" or "General"
    EndpointState state = EndpointState::mock;

    // "City, Country", also when both are the same.
    QString location() const { return city + QStringLiteral(", ") + country; }

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

} // namespace kelvo::ui
