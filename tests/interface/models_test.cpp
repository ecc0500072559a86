/*
 * Pins the model layer's fixed vocabulary. It checks each enumeration's text names in position
 * order, exact parsing back from names and positions, display labels, status presets, the platform
 * flags, the demo endpoint catalogue and the integer-indexed ModelTexts object. namesInOrder walks
 * positions 0 to valueCount minus one through fromPosition and textName, so a reordered or renamed
 * enumerator changes the list. catalogue fetches a fresh demo list each time and expects it to be
 * finished at once.
 */
#include "interface/core/api/demo_endpoint_repository.h"
#include "interface/core/models/appearance.h"
#include "interface/core/models/legal_document.h"
#include "interface/core/models/model_texts.h"
#include "interface/core/models/persona.h"
#include "interface/core/platform_info.h"
#include "interface/core/vpn/vpn_status.h"

#include "qt_test_support.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kelvo::ui;

namespace {

// Dereferences fromPosition's optional directly, relying on every position below valueCount
// yielding a value.
template <typename E>
QStringList namesInOrder() {
    QStringList names;
    for (int i = 0; i < valueCount<E>(); ++i)
        names.append(textName(*fromPosition<E>(i)));
    return names;
}

QList<Endpoint> catalogue() {
    QFuture<QList<Endpoint>> future = DemoEndpointRepository().fetch();
    // EXPECT, not ASSERT, so the helper can still return a list; result() would block on an
    // unfinished future.
    EXPECT_TRUE(future.isFinished()) << "the built-in catalogue completes without delay";
    return future.result();
}

} // namespace

TEST(Enumerations, TextNamesArePositionedAndStoredExactly) {
    EXPECT_EQ(namesInOrder<EndpointState>(), (QStringList{"comingSoon", "preparing", "notVerified",
                                                          "limitedAvailability", "unavailable", "mock"}));
    EXPECT_EQ(namesInOrder<Persona>(), (QStringList{"gaming", "calls", "privacy", "everyday"}));
    EXPECT_EQ(namesInOrder<AppAppearance>(), (QStringList{"system", "light", "dark"}));
    EXPECT_EQ(namesInOrder<VpnPhase>(), (QStringList{"disconnected", "awaitingPermission", "connecting",
                                                     "connected", "switching", "disconnecting", "error"}));
    EXPECT_EQ(namesInOrder<LegalDocument>(), (QStringList{"privacy", "terms"}));
    EXPECT_EQ(namesInOrder<NoticeTone>(), (QStringList{"information", "warning", "error"}));
    // Positions match the enumerators' integer values: mock is the last of six at 5, and error is
    // the last of seven at 6.
    EXPECT_EQ(int(EndpointState::mock), 5);
    EXPECT_EQ(int(VpnPhase::error), 6);

    EXPECT_EQ(fromTextName<Persona>("everyday"), Persona::everyday);
    EXPECT_EQ(fromTextName<AppAppearance>("dark"), AppAppearance::dark);
    // Text names match exactly, with no case folding, no trimming and no qualified enumerator
    // names.
    for (const char* other : {"Everyday", "DARK", "Dark", "", " dark", "Persona::gaming", "AppAppearance::dark"}) {
        EXPECT_EQ(fromTextName<Persona>(other), std::nullopt) << other;
        EXPECT_EQ(fromTextName<AppAppearance>(other), std::nullopt) << other;
    }
    // Persona has four values, so 4 is one past the end.
    EXPECT_EQ(fromPosition<Persona>(4), std::nullopt);
    EXPECT_EQ(fromPosition<Persona>(-1), std::nullopt);
}

TEST(Enumerations, FixedTexts) {
    EXPECT_EQ(personaLabel(Persona::calls), "Calls & access");
    EXPECT_EQ(personaLabel(Persona::everyday), "Everyday browsing");
    EXPECT_EQ(appearanceLabel(AppAppearance::system), "Use device setting");
    EXPECT_EQ(appearanceDescription(AppAppearance::dark), "Dark backgrounds with light text.");
    EXPECT_EQ(endpointStateLabel(EndpointState::mock), "Preview");
    EXPECT_EQ(endpointStateLabel(EndpointState::limitedAvailability), "Limited availability");
    EXPECT_EQ(legalDocumentTitle(LegalDocument::terms), "Terms of Use");
    EXPECT_EQ(legalDocumentAssetPath(LegalDocument::privacy), "assets/legal/privacy_policy.md");

    const QList<VpnPhase> busy = {VpnPhase::awaitingPermission, VpnPhase::connecting, VpnPhase::switching,
                                  VpnPhase::disconnecting};
    // Every phase is checked, so disconnected, connected and error must all report not busy.
    for (int i = 0; i < valueCount<VpnPhase>(); ++i)
        EXPECT_EQ(isBusyPhase(VpnPhase(i)), busy.contains(VpnPhase(i))) << i;

    // The disconnected preset carries no message.
    EXPECT_EQ(statuses::disconnected(), (VpnStatus{VpnPhase::disconnected, std::nullopt}));
    EXPECT_EQ(statuses::previewOnly().message,
              "Design preview only. No VPN traffic is routed. Configure a verified pilot to connect.");
    // Even with cleanup pending, the phase reported is disconnected.
    EXPECT_EQ(statuses::stoppedWithCleanupPending().phase, VpnPhase::disconnected);
    EXPECT_EQ(statuses::statusUnavailable().message, "VPN status is unavailable. Check system VPN settings.");
}

TEST(PlatformInfo, LinuxIsADesktopWithAPrivilegedHelper) {
    EXPECT_TRUE(platform_info::isDesktopPlatform);
    EXPECT_TRUE(platform_info::usesPrivilegedDesktopHelper);
}

TEST(DemoEndpointRepository, TenMockRowsInDisplayOrder) {
    const QList<Endpoint> rows = catalogue();
    ASSERT_EQ(rows.size(), 10);
    QStringList ids;
    QSet<QString> codes;
    for (const Endpoint& row : rows) {
        ids.append(row.id);
        codes.insert(row.countryCode);
        EXPECT_EQ(row.state, EndpointState::mock);
    }
    EXPECT_EQ(ids, (QStringList{"vpn-gaming-in", "vpn-gaming-sg", "vpn-gaming-de", "vpn-gaming-uk",
                                "vpn-gaming-us-east", "vpn-gaming-us-west", "vpn-gaming-au", "vpn-streaming-nl",
                                "vpn-privacy-ca", "vpn-communication-in"}));
    // Ten rows but only eight distinct codes, so some countries have more than one row.
    EXPECT_EQ(codes.size(), 8);
    // The row with id vpn-gaming-uk carries the code GB.
    EXPECT_EQ(rows[3].countryCode, "GB");
    EXPECT_EQ(rows[1].location(), "Singapore, Singapore");
    EXPECT_EQ(rows[8].location(), "Toronto, Canada");
    EXPECT_EQ(rows[9].location(), "Bangalore, India");
    EXPECT_EQ(rows[9].group, "Calls & access");
    // Every persona's suggested id must name a row of the catalogue.
    for (int i = 0; i < valueCount<Persona>(); ++i)
        EXPECT_TRUE(ids.contains(suggestedEndpointId(Persona(i)))) << i;
    EXPECT_EQ(suggestedEndpointId(Persona::gaming), "vpn-gaming-sg");

    // Clearing one returned list must not shrink a later fetch.
    QList<Endpoint> mine = catalogue();
    mine.clear();
    EXPECT_EQ(catalogue().size(), 10) << "each fetch builds a separate list";
}

TEST(ModelTexts, AnswersByPositionAndGuardsOtherIntegers) {
    const ModelTexts texts;
    EXPECT_EQ(texts.personaLabel(int(Persona::everyday)), "Everyday browsing");
    EXPECT_EQ(texts.suggestedEndpointId(int(Persona::calls)), "vpn-communication-in");
    EXPECT_EQ(texts.appearanceName(int(AppAppearance::dark)), "dark");
    EXPECT_TRUE(texts.isBusyPhase(int(VpnPhase::switching)));
    EXPECT_EQ(texts.legalDocumentTitle(int(LegalDocument::privacy)), "Privacy Policy");
    // The values -1, 7 and 1000 lie outside every enumeration used here; 7 equals VpnPhase's
    // count. Out-of-range integers give empty text or false instead of failing.
    for (int outside : {-1, 7, 1000}) {
        EXPECT_EQ(texts.personaLabel(outside), "");
        EXPECT_EQ(texts.endpointStateLabel(outside), "");
        EXPECT_FALSE(texts.isBusyPhase(outside));
    }
    // For an unknown name QObject::property returns an invalid QVariant, which converts to false,
    // so this passes only if the property exists and is true.
    EXPECT_TRUE(texts.property("isDesktopPlatform").toBool());
}
