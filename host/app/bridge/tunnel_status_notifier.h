#pragma once

#include <QObject>

namespace kelvo::bridge {

// Where status changes of tunnel connections are announced, whichever
// connection changed. The tunnel service client posts here; so do tests.
class TunnelStatusNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void post() { emit statusDidChange(); }

signals:
    void statusDidChange();
};

} // namespace kelvo::bridge
