#pragma once

#include "app/appentry.h"

#include <QObject>
#include <QString>

class QQuickItem;
class QQuickView;

// The helpers a scene's steps call as `driver.*` (see scenes.h).
class SceneDriver : public QObject
{
    Q_OBJECT

public:
    SceneDriver(QQuickView *view, kelvo::InterfaceHandles handles);

    Q_INVOKABLE QObject *find(const QString &objectName) const;
    Q_INVOKABLE bool click(const QString &objectName);
    Q_INVOKABLE bool type(const QString &objectName, const QString &text);
    Q_INVOKABLE void status(const QString &phase, const QString &message);

    // Evaluates one step; false (with the error printed) when it threw.
    bool run(const QString &step);
    // Lets events, bindings, animations and rendering settle.
    static void settle(int milliseconds);

private:
    void scrollIntoView(QQuickItem *item);
    qreal visibleHeightInWindow(QQuickItem *area) const;

    QQuickView *m_view;
    kelvo::InterfaceHandles m_handles;
};
