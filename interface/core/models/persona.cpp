/*
 * Gives each persona its display label and the id of the location suggested for it. Both switches
 * cover all four personas; any other value falls past them to an empty text. Changing an id here
 * changes which location the controller selects first for that persona.
 */
#include "interface/core/models/persona.h"

namespace kelvo::ui {

QString personaLabel(Persona persona) {
    switch (persona) {
    case Persona::gaming:
        return QStringLiteral("Gaming");
    case Persona::calls:
        return QStringLiteral("Calls & access");
    case Persona::privacy:
        return QStringLiteral("Privacy");
    case Persona::everyday:
        return QStringLiteral("Everyday browsing");
    }
    return {};
}

QString suggestedEndpointId(Persona persona) {
    switch (persona) {
    case Persona::gaming:
        return QStringLiteral("vpn-gaming-sg");
    case Persona::calls:
        return QStringLiteral("vpn-communication-in");
    case Persona::privacy:
        return QStringLiteral("vpn-privacy-ca");
    case Persona::everyday:
        return QStringLiteral("vpn-streaming-nl");
    }
    return {};
}

} // namespace kelvo::ui
