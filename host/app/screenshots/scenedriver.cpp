/*
 * Drives the running interface for screenshot scenes. Each step is JavaScript evaluated against
 * the root QML object, with helper functions that call back into this driver. Items are found by
 * objectName, visible items in the visual tree first. A click scrolls the innermost scrolling
 * ancestor until the item is clear of the window edge and the navigation bar, then sends a real
 * mouse click at the item's centre. settle pumps the event loop for a fixed time so animations and
 * bindings can catch up.
 */
#include "scenedriver.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kScrollSettleMs = 50;
// click and type return false for a missing item, and the helpers turn that into a thrown error,
// so run reports the step as failed; find and status never throw.
constexpr auto kHelpers =
    "function find(n) { return driver.find(n) }"
    "function click(n) { if (!driver.click(n)) throw new Error('no item ' + n) }"
    "function type(n, t) { if (!driver.type(n, t)) throw new Error('no field ' + n) }"
    "function status(p, m) { driver.status(p, m) }";

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    // A hidden item with the right name is skipped, but its children are still searched; the first
    // visible match in depth-first order wins.
    if (item->objectName() == name && item->isVisible())
        return item;
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}
} // namespace

SceneDriver::SceneDriver(QQuickView *view, kelvo::InterfaceHandles handles)
    : m_view(view)
    , m_handles(std::move(handles))
{
}

QObject *SceneDriver::find(const QString &objectName) const
{
    if (QQuickItem *item = findItem(m_view->contentItem(), objectName))
        return item;
    // The fallback searches QObject children recursively and ignores visibility, so it can also
    // return non-visual objects or hidden items.
    return m_view->contentItem()->findChild<QObject *>(objectName);
}

// Scrolls the nearest enclosing list or page so that the item is inside
// the window, as a person would before clicking it.
void SceneDriver::scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (!ancestor->inherits("QQuickFlickable"))
            continue;
        auto *content = ancestor->property("contentItem").value<QQuickItem *>();
        if (!content)
            return;
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal bottom = top + item->height();
        const qreal visibleHeight = visibleHeightInWindow(ancestor);
        qreal contentY = ancestor->property("contentY").toReal();
        // Example: an item at 900–960 in the content, contentY 0 and 700 visible gives contentY
        // 260, lining its bottom up with the visible edge. For an item taller than the visible
        // height, the top check that follows wins.
        if (bottom > contentY + visibleHeight)
            contentY = bottom - visibleHeight;
        if (top < contentY)
            contentY = top;
        ancestor->setProperty("contentY", contentY);
        // Only the innermost scrolling ancestor is moved; outer ones are left alone.
        return;
    }
}

// The part of a scrolling area's height that the window really shows; bars
// drawn over its lower edge hide the rest.
qreal SceneDriver::visibleHeightInWindow(QQuickItem *area) const
{
    const qreal top = area->mapToScene(QPointF(0, 0)).y();
    // The area is cut off at the window's bottom edge, then again at the navigation bar's top when
    // the bar is visible.
    qreal visible = std::min(area->height(), m_view->height() - top);
    if (QQuickItem *bar = findItem(m_view->contentItem(), QStringLiteral("navigation-bar")); bar && bar->isVisible())
        visible = std::min(visible, bar->mapToScene(QPointF(0, 0)).y() - top);
    return visible;
}

bool SceneDriver::click(const QString &objectName)
{
    auto *item = qobject_cast<QQuickItem *>(find(objectName));
    if (!item)
        return false;
    scrollIntoView(item);
    // Lets the new scroll position take effect before the click point is mapped to the scene.
    settle(kScrollSettleMs);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    // Take the pointer off the window again so no hover highlight shows.
    QTest::mouseMove(m_view, QPoint(-1, -1));
    return true;
}

bool SceneDriver::type(const QString &objectName, const QString &text)
{
    QObject *field = find(objectName);
    // Sets the text directly, with no key events. The result is false when the object has no
    // declared "text" property.
    return field && field->setProperty("text", text);
}

void SceneDriver::status(const QString &phase, const QString &message)
{
    if (m_handles.publishStatus)
        m_handles.publishStatus(phase, message);
}

bool SceneDriver::run(const QString &step)
{
    QObject *root = m_view->rootObject();
    // The helpers and the step share one function body, so the step can call find, click, type and
    // status directly.
    const QString source = QStringLiteral("(function () { %1; %2 })()")
                               .arg(QLatin1String(kHelpers), step);
    // Evaluated in the root object's context, so the step sees the names that context exposes,
    // such as "driver".
    QQmlExpression expression(qmlContext(root), root, source);
    expression.evaluate();
    if (expression.hasError()) {
        std::fprintf(stderr, "step failed: %s: %s\n", qPrintable(step),
                     qPrintable(expression.error().toString()));
        return false;
    }
    return true;
}

void SceneDriver::settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Processes events in slices of up to 20 ms until the time is up. It is static, so main can
    // also use it without a driver.
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
