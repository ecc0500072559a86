#pragma once

#include "appexport.h"

class QQmlEngine;

namespace kelvo {

// Makes the "KelvoVPN" QML module, its image providers and the controls
// style available to an engine. The entry point calls it; so do the QML
// tests and the screenshot driver, which build their own engines.
KELVO_APP_EXPORT void registerInterface(QQmlEngine *engine);

} // namespace kelvo
