/*
 * Backs the ModelTexts QML singleton. Each invokable takes an integer from QML, turns it into the
 * enumeration value at that position, and passes it to the matching model file's text function. A
 * position outside the enumeration never reaches those functions and gives an empty text, or false
 * for isBusyPhase. The platform properties forward platform_info's compile-time constants.
 */
#include "interface/core/models/model_texts.h"

#include "interface/core/models/appearance.h"
#include "interface/core/models/endpoint.h"
#include "interface/core/models/legal_document.h"
#include "interface/core/models/persona.h"
#include "interface/core/platform_info.h"
#include "interface/core/vpn/vpn_status.h"

namespace kelvo::ui {
namespace {

// The return type is whatever text returns for a value, so one helper serves both QString and
// bool. For example, ifValid<Persona>(7, ...) gives an empty QString, because Persona has only
// four positions.
template <typename E, typename F>
auto ifValid(int position, F&& text) -> decltype(text(E{})) {
    const std::optional<E> value = fromPosition<E>(position);
    return value ? text(*value) : decltype(text(E{})){};
}

} // namespace

bool ModelTexts::isDesktopPlatform() const { return platform_info::isDesktopPlatform; }
bool ModelTexts::usesPrivilegedDesktopHelper() const { return platform_info::usesPrivilegedDesktopHelper; }

QString ModelTexts::personaName(int p) const { return ifValid<Persona>(p, textName<Persona>); }
QString ModelTexts::personaLabel(int p) const { return ifValid<Persona>(p, ui::personaLabel); }
QString ModelTexts::suggestedEndpointId(int p) const { return ifValid<Persona>(p, ui::suggestedEndpointId); }
QString ModelTexts::appearanceName(int a) const { return ifValid<AppAppearance>(a, textName<AppAppearance>); }
QString ModelTexts::appearanceLabel(int a) const { return ifValid<AppAppearance>(a, ui::appearanceLabel); }
QString ModelTexts::appearanceDescription(int a) const {
    return ifValid<AppAppearance>(a, ui::appearanceDescription);
}
QString ModelTexts::endpointStateLabel(int s) const { return ifValid<EndpointState>(s, ui::endpointStateLabel); }
QString ModelTexts::vpnPhaseName(int p) const { return ifValid<VpnPhase>(p, textName<VpnPhase>); }
bool ModelTexts::isBusyPhase(int p) const { return ifValid<VpnPhase>(p, ui::isBusyPhase); }
QString ModelTexts::legalDocumentTitle(int d) const { return ifValid<LegalDocument>(d, ui::legalDocumentTitle); }
QString ModelTexts::legalDocumentAssetPath(int d) const {
    return ifValid<LegalDocument>(d, ui::legalDocumentAssetPath);
}

} // namespace kelvo::ui
