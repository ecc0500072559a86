/*
 * Tests license paragraph splitting, the license registry, the product license list and text
 * loading through AssetBundle. Registry and bundle root are process-wide, so the fixture clears
 * the registry and points the root at a temporary folder before each test, then restores both
 * afterwards. Entries come from source callbacks added to the registry, while each entry's text is
 * only read from the bundle when paragraphs() is called on it. The last test checks that loadText
 * decodes strict UTF-8 and refuses paths outside the bundle root.
 */
#include "app/licenses/licenseregistry.h"
#include "app/licenses/productlicenses.h"
#include "shared/assets/assetbundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(LicenseParagraphs, SplitAtBlankLinesAndReflowLines)
{
    // Traced: outer spaces are trimmed, lines within a paragraph join with single spaces
    // ("granted\n  to anyone," becomes "granted to anyone,"), a line holding only spaces counts as
    // blank, and trailing blank lines add no empty paragraph.
    const QString text = QStringLiteral("  Copyright (c) A\n\nPermission is granted\n  to anyone,\r\n"
                                        "free of charge.\r\n   \r\nTHE SOFTWARE IS PROVIDED \"AS IS\".\n\n\n");
    EXPECT_EQ(splitLicenseParagraphs(text),
              (QStringList{QStringLiteral("Copyright (c) A"),
                           QStringLiteral("Permission is granted to anyone, free of charge."),
                           QStringLiteral("THE SOFTWARE IS PROVIDED \"AS IS\".")}));
    // Unlike renderLegalText, an empty input gives no paragraph at all.
    EXPECT_TRUE(splitLicenseParagraphs(QString()).isEmpty());
}

class LicenseRegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Clearing first keeps sources registered by an earlier test out of this one.
        LicenseRegistry::clear();
        AssetBundle::setRoot(folder.path());
    }
    void TearDown() override
    {
        LicenseRegistry::clear();
        // Putting the root back on ":/" leaves the compiled-in resources in place for whatever
        // test runs next.
        AssetBundle::setRoot(QStringLiteral(":/"));
    }
    void writeAsset(const QString &path, const QByteArray &bytes)
    {
        const QString full = folder.filePath(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir folder;
};

TEST_F(LicenseRegistryTest, SourcesKeepTheirOrderAndLoadTextsOnlyWhenAsked)
{
    int produced = 0;
    LicenseRegistry::addSource([&] {
        ++produced;
        // A LicenseEntry is built from its package list first and its asset path second.
        return std::vector<LicenseEntry>{{{QStringLiteral("first")}, QStringLiteral("assets/licenses/a.txt")}};
    });
    LicenseRegistry::addSource([] {
        return std::vector<LicenseEntry>{{{QStringLiteral("second"), QStringLiteral("third")},
                                          QStringLiteral("assets/licenses/b.txt")}};
    });
    // Only b.txt is written; a.txt stays missing on purpose.
    writeAsset(QStringLiteral("assets/licenses/b.txt"), "B text\n\nmore");

    const auto entries = LicenseRegistry::entries();
    ASSERT_EQ(entries.size(), 2u);
    // One entries() read ran the counting source once.
    EXPECT_EQ(produced, 1);
    EXPECT_EQ(entries[0].packages, QStringList{QStringLiteral("first")});
    EXPECT_EQ(entries[1].packages, (QStringList{QStringLiteral("second"), QStringLiteral("third")}));
    // A missing text only shows when the entry is opened.
    EXPECT_TRUE(entries[0].paragraphs().isEmpty());
    // "B text\n\nmore" splits at its blank line into two paragraphs.
    EXPECT_EQ(entries[1].paragraphs(), (QStringList{QStringLiteral("B text"), QStringLiteral("more")}));
}

TEST_F(LicenseRegistryTest, ProductListStartsWithTheTunnelComponentsInOrder)
{
    registerProductLicenses();
    const auto entries = LicenseRegistry::entries();
    // Each expected row is an entry's packages joined with ", ", so the last row is a single entry
    // naming three packages.
    const QStringList firstSeven{
        QStringLiteral("Flag icons"),          QStringLiteral("WireGuard Android tunnel"),
        QStringLiteral("kelvo-wireguard-engine"), QStringLiteral("WireGuard Windows"),
        QStringLiteral("WireGuard Apple"),     QStringLiteral("libstdc++"),
        QStringLiteral("OpenSSL libcrypto, libsodium, GNU C Library")};
    ASSERT_GE(entries.size(), 7u);
    for (int i = 0; i < firstSeven.size(); ++i)
        EXPECT_EQ(entries[size_t(i)].packages.join(QStringLiteral(", ")), firstSeven[i]) << i;
    EXPECT_EQ(entries[0].assetPath, QStringLiteral("assets/licenses/Flag-Icons-MIT.txt"));
}

TEST_F(LicenseRegistryTest, ProductListNamesEveryPackageOnce)
{
    registerProductLicenses();
    QStringList seen;
    for (const auto &entry : LicenseRegistry::entries()) {
        for (const QString &package : entry.packages) {
            // The match ignores case, so one package listed twice with different capitals still
            // fails.
            EXPECT_FALSE(seen.contains(package, Qt::CaseInsensitive)) << package.toStdString();
            seen.append(package);
        }
    }
}

TEST_F(LicenseRegistryTest, EveryProductLicenseTextShipsWithTheInterface)
{
    // KELVO_ASSET_SOURCE_ROOT is a build-time define; pointing the bundle there reads the real
    // license files instead of the scratch folder.
    AssetBundle::setRoot(QStringLiteral(KELVO_ASSET_SOURCE_ROOT));
    registerProductLicenses();
    for (const auto &entry : LicenseRegistry::entries()) {
        const auto paragraphs = entry.paragraphs();
        // A missing text gives no paragraphs, so an unshipped license fails here and prints its
        // asset path.
        EXPECT_GE(paragraphs.size(), 2) << entry.assetPath.toStdString();
    }
}

TEST_F(LicenseRegistryTest, AssetsAreDecodedAsUtf8AndStayInsideTheBundle)
{
    // The literal is split so that "e" is not swallowed by the hex escape before it, since a \x
    // escape takes every following hex digit.
    writeAsset(QStringLiteral("assets/ok.txt"), "Gr\xc3\xbc\xc3\x9f" "e");
    // A byte that is not valid UTF-8 makes loadText fail rather than substitute a character, and
    // so does a sequence cut off before its end.
    writeAsset(QStringLiteral("assets/bad.txt"), "caf\xe9 noir");
    writeAsset(QStringLiteral("assets/cut.txt"), "\xe2\x82");
    writeAsset(QStringLiteral("outside.txt"), "secret");

    EXPECT_EQ(AssetBundle::loadText(QStringLiteral("assets/ok.txt")), QString::fromUtf8("Grüße"));
    EXPECT_FALSE(AssetBundle::loadText(QStringLiteral("assets/bad.txt")));
    EXPECT_FALSE(AssetBundle::loadText(QStringLiteral("assets/cut.txt")));
    EXPECT_FALSE(AssetBundle::loadText(QStringLiteral("assets/missing.txt")));
    // Both a path climbing out with ".." and an absolute path to a file that exists are refused;
    // an empty path is refused too.
    EXPECT_FALSE(AssetBundle::loadText(QStringLiteral("assets/../outside.txt")));
    EXPECT_FALSE(AssetBundle::loadText(folder.filePath(QStringLiteral("outside.txt"))));
    EXPECT_FALSE(AssetBundle::loadText(QString()));
}

} // namespace
} // namespace kelvo
