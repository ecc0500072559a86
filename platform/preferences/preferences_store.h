#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo::preferences {

// The interface's asynchronous key-value preferences store. Every operation
// completes later (never inside the call) and reports a failure as a failed
// future. A read of a value stored in another form fails.
class PreferencesStore {
  public:
    virtual ~PreferencesStore() = default;

    virtual QFuture<std::optional<QString>> getString(const QString& key) = 0;
    virtual QFuture<std::optional<bool>> getBool(const QString& key) = 0;
    virtual QFuture<void> setString(const QString& key, const QString& value) = 0;
    // Removes exactly the entries whose keys are listed; other keys stay.
    virtual QFuture<void> removeKeys(const QStringList& keys) = 0;
};

} // namespace kelvo::preferences
