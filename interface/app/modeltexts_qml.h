#pragma once

#include "interface/core/models/model_texts.h"

#include <QtQml/qqml.h>

// The records' fixed texts and the platform facts, as the module's
// `ModelTexts` singleton, so views read them from the one place that owns
// them.
struct ModelTextsForeign {
    Q_GADGET
    QML_FOREIGN(kelvo::ui::ModelTexts)
    QML_NAMED_ELEMENT(ModelTexts)
    QML_SINGLETON
};
