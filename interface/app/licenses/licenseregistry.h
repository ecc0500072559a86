#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kelvo {

// One licence of the software the product ships: the packages it covers and
// the asset holding its text. The text is read only when asked for.
struct LicenseEntry
{
    QStringList packages;
    QString assetPath;

    std::optional<QString> text() const;
    // The text split into paragraphs at blank lines, each paragraph's lines
    // joined so it can reflow. Empty when the text cannot be read.
    QStringList paragraphs() const;
};

// Splits a plain licence text into paragraphs (see LicenseEntry::paragraphs).
QStringList splitLicenseParagraphs(const QString &text);

// The process-wide list of licences. Sources are added once at start-up and
// asked for their entries, in the order they were added, whenever the list is
// read.
class LicenseRegistry
{
public:
    using Source = std::function<std::vector<LicenseEntry>()>;

    static void addSource(Source source);
    static std::vector<LicenseEntry> entries();
    static void clear();
};

} // namespace kelvo
