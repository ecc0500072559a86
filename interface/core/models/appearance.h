/*
 * Declares the label and description texts for each appearance choice.
 */
#pragma once

#include "interface/core/models/enumerations.h"

namespace kelvo::ui {

QString appearanceLabel(AppAppearance appearance);
QString appearanceDescription(AppAppearance appearance);

} // namespace kelvo::ui
