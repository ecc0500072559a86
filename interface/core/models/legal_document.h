#pragma once

#include "interface/core/models/enumerations.h"

namespace kelvo::ui {

QString legalDocumentTitle(LegalDocument document);
// Path of the document's text inside the application's assets.
QString legalDocumentAssetPath(LegalDocument document);

} // namespace kelvo::ui
