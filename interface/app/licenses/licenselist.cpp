/*
 * Adapts the licence registry for QML; both methods rebuild the registry's list on every call, so
 * an index taken from entries addresses the same entry in paragraphs.
 */
#include "licenselist.h"

#include "app/licenses/licenseregistry.h"

#include <QVariantMap>

namespace kelvo {

namespace {
constexpr auto kPackageSeparator = ", ";
}

LicenseList::LicenseList(QObject *parent)
    : QObject(parent)
{
}

QVariantList LicenseList::entries() const
{
    QVariantList list;
    for (const auto &entry : LicenseRegistry::entries())
        list.append(QVariantMap{{QStringLiteral("packages"),
                                 entry.packages.join(QLatin1String(kPackageSeparator))}});
    return list;
}

QStringList LicenseList::paragraphs(int index) const
{
    const auto all = LicenseRegistry::entries();
    // Negative or past-the-end indexes return an empty list without reading any text.
    if (index < 0 || static_cast<size_t>(index) >= all.size())
        return {};
    return all[static_cast<size_t>(index)].paragraphs();
}

} // namespace kelvo
