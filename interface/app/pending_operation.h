#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

namespace kelvo::ui {

// What QML gets back from an operation of the controller: it emits
// finished(ok, message) exactly once, always later than the call that created
// it (so a handler connected right after the call never misses it). message
// is the operation's text result on success (the deletion result; empty for
// the others) and the failure text otherwise. The object is owned by the
// controller and deletes itself after finished has been delivered.
class PendingOperation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool done READ done NOTIFY finished)
    Q_PROPERTY(bool ok READ ok NOTIFY finished)
    Q_PROPERTY(QString message READ message NOTIFY finished)

  public:
    static PendingOperation* track(QFuture<void> future, QObject* owner);
    static PendingOperation* track(QFuture<QString> future, QObject* owner);
    static PendingOperation* failure(const QString& error, QObject* owner);

    bool done() const { return done_; }
    bool ok() const { return ok_; }
    const QString& message() const { return message_; }

  signals:
    void finished(bool ok, const QString& message);

  private:
    explicit PendingOperation(QObject* owner);
    void complete(bool ok, const QString& message);

    bool done_ = false;
    bool ok_ = false;
    QString message_;
};

} // namespace kelvo::ui
