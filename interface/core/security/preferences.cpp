/*
 * Reads, writes and clears the user's preferences through a shared platform store. load() awaits
 * the six keys one at a time, in the order of keys(), then packs them into one map in which
 * missing flags are false and missing texts are a null QVariant. save() and clear() go straight to
 * the store, and clear() removes only the keys listed by keys().
 */
#include "interface/core/security/preferences.h"

#include "interface/core/async/future_coroutine.h"

namespace kelvo::ui {
namespace {

using preferences::PreferencesStore;
namespace keys = preference_keys;

// A null QVariant, not an empty string, marks an absent text, so a text stored as empty stays
// distinguishable from one never stored.
QVariant textOrNull(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }

// A free coroutine that owns a reference to the store, so a load in flight
// outlives the LocalPreferences that started it.
QFuture<PreferenceValues> loadFrom(std::shared_ptr<PreferencesStore> store) {
    // Each read starts only after the previous one completes, so a read that fails ends the load
    // with no partial map.
    const std::optional<QString> persona = co_await store->getString(keys::kPersona);
    const std::optional<QString> endpoint = co_await store->getString(keys::kEndpoint);
    const std::optional<bool> reminders = co_await store->getBool(keys::kReminders);
    const std::optional<bool> disclosure = co_await store->getBool(keys::kDisclosure);
    const std::optional<QString> disclosureVersion = co_await store->getString(keys::kDisclosureVersion);
    const std::optional<QString> appearance = co_await store->getString(keys::kAppearance);
    co_return PreferenceValues{
        {keys::kPersona, textOrNull(persona)},
        {keys::kEndpoint, textOrNull(endpoint)},
        {keys::kReminders, reminders.value_or(false)},
        {keys::kDisclosure, disclosure.value_or(false)},
        {keys::kDisclosureVersion, textOrNull(disclosureVersion)},
        {keys::kAppearance, textOrNull(appearance)},
    };
}

} // namespace

LocalPreferences::LocalPreferences(std::shared_ptr<PreferencesStore> store) : store_(std::move(store)) {}

QStringList LocalPreferences::keys() {
    return {keys::kPersona,    keys::kEndpoint,           keys::kReminders,
            keys::kDisclosure, keys::kDisclosureVersion, keys::kAppearance};
}

// Passes a copy of the shared pointer, which keeps the store alive until the coroutine finishes.
QFuture<PreferenceValues> LocalPreferences::load() { return loadFrom(store_); }

QFuture<void> LocalPreferences::save(const QString& key, const QString& value) {
    return store_->setString(key, value);
}

QFuture<void> LocalPreferences::clear() { return store_->removeKeys(keys()); }

} // namespace kelvo::ui
