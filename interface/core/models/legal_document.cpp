/*
 * Maps each legal document to its page title and to its Markdown path in the assets. LegalContent
 * passes that path to the asset bundle, and both functions give an empty text for a value outside
 * the enumeration.
 */
#include "interface/core/models/legal_document.h"

namespace kelvo::ui {

QString legalDocumentTitle(LegalDocument document) {
    switch (document) {
    case LegalDocument::privacy:
        return QStringLiteral("Privacy Policy");
    case LegalDocument::terms:
        return QStringLiteral("Terms of Use");
    }
    return {};
}

QString legalDocumentAssetPath(LegalDocument document) {
    switch (document) {
    case LegalDocument::privacy:
        return QStringLiteral("assets/legal/privacy_policy.md");
    case LegalDocument::terms:
        return QStringLiteral("assets/legal/terms_of_use.md");
    }
    return {};
}

} // namespace kelvo::ui
