#pragma once

#include "interface/core/models/enumerations.h"

namespace kelvo::ui {

QString personaLabel(Persona persona);
// The id of the location the controller selects first for this persona.
QString suggestedEndpointId(Persona persona);

} // namespace kelvo::ui
