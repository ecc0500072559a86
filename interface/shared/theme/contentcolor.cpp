/*
 * Resolves each item's inherited foreground colour. rewalk climbs the visual parents to the
 * nearest attached object holding a valid colour and caches it. It connects to each parentChanged
 * on the way and to the found ancestor's colorChanged, so any change re-runs it. Setting a colour
 * re-resolves the item itself and pushes rewalks down into its descendants.
 */
#include "contentcolor.h"

ContentColorAttached::ContentColorAttached(QObject *parent)
    : QObject(parent)
    , m_item(qobject_cast<QQuickItem *>(parent))
{
    rewalk();
}

void ContentColorAttached::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    rewalk();
    // Items below that looked before this colour existed look again.
    if (m_item)
        rewalkBelow(m_item);
}

void ContentColorAttached::rewalkBelow(QQuickItem *item)
{
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        auto *attached = qobject_cast<ContentColorAttached *>(
            qmlAttachedPropertiesObject<ContentColor>(child, false));
        if (attached)
            attached->rewalk();
        // Descent stops at a child with its own colour, since everything below it resolves to that
        // child.
        if (!attached || !attached->m_color.isValid())
            rewalkBelow(child);
    }
}

void ContentColorAttached::rewalk()
{
    // Old connections go first, so repeated walks never stack duplicate rewalk calls.
    for (const auto &watch : std::as_const(m_watches))
        disconnect(watch);
    m_watches.clear();

    QColor found;
    // An item that sets its own colour uses it; otherwise the nearest ancestor's.
    for (QQuickItem *item = m_item; item; item = item->parentItem()) {
        m_watches << connect(item, &QQuickItem::parentChanged, this, &ContentColorAttached::rewalk);
        auto *attached = qobject_cast<ContentColorAttached *>(
            qmlAttachedPropertiesObject<ContentColor>(item, false));
        if (attached && attached != this && attached->m_color.isValid()) {
            m_watches << connect(attached, &ContentColorAttached::colorChanged, this,
                                 &ContentColorAttached::rewalk);
            found = attached->m_color;
            break;
        }
        if (attached == this && m_color.isValid()) {
            found = m_color;
            break;
        }
    }
    // Emits only on a real change, so rewalks caused by unrelated parent moves stay silent.
    if (found == m_inherited)
        return;
    m_inherited = found;
    emit inheritedChanged();
}

ContentColorAttached *ContentColor::qmlAttachedProperties(QObject *object)
{
    return new ContentColorAttached(object);
}
