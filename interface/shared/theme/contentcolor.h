#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

// An inherited foreground colour: `ContentColor.color` set on an item becomes
// the default colour of text and icons anywhere below it (a tinted card sets
// it, KText and KIcon read `ContentColor.inherited`). Reading walks up the
// visual parents to the nearest item that set a colour, and follows parent
// changes anywhere along that chain.
class ContentColorAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor inherited READ inherited NOTIFY inheritedChanged)
    Q_PROPERTY(bool hasInherited READ hasInherited NOTIFY inheritedChanged)

public:
    explicit ContentColorAttached(QObject *parent);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor inherited() const { return m_inherited; }
    bool hasInherited() const { return m_inherited.isValid(); }

signals:
    void colorChanged();
    void inheritedChanged();

private:
    void rewalk();
    static void rewalkBelow(QQuickItem *item);

    QPointer<QQuickItem> m_item;
    QColor m_color;
    QColor m_inherited;
    QList<QMetaObject::Connection> m_watches;
};

class ContentColor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ContentColor is an attached property")
    QML_ATTACHED(ContentColorAttached)

public:
    static ContentColorAttached *qmlAttachedProperties(QObject *object);
};
