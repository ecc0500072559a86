#pragma once

#include "platform/preferences/preferences_store.h"

#include <QFuture>
#include <QVariantMap>

#include <memory>

namespace kelvo::ui {

// The user's few choices, kept in the platform's preferences store under
// these keys, passed to the store unchanged.
namespace preference_keys {
inline constexpr char kPersona[] = "persona";                     // text
inline constexpr char kEndpoint[] = "endpoint";                   // text
inline constexpr char kReminders[] = "reminders";                 // flag
inline constexpr char kDisclosure[] = "disclosure";               // flag
inline constexpr char kDisclosureVersion[] = "disclosure_version"; // text
inline constexpr char kAppearance[] = "appearance";               // text
} // namespace preference_keys

// Stored values by key: a QString, a bool, or a null QVariant when absent.
using PreferenceValues = QVariantMap;

class LocalPreferences {
  public:
    explicit LocalPreferences(std::shared_ptr<preferences::PreferencesStore> store);

    // All six keys, read one after another; missing flags read as false,
    // missing texts as null. Fails as a whole at the first failing read.
    QFuture<PreferenceValues> load();
    // Writes a text value; the only write there is.
    QFuture<void> save(const QString& key, const QString& value);
    // Removes exactly the six keys above; other keys stay.
    QFuture<void> clear();

    // The six keys in their reading order.
    static QStringList keys();

  private:
    std::shared_ptr<preferences::PreferencesStore> store_;
};

} // namespace kelvo::ui
