/*
 * Tracks whether the last input was a key press or a pointer press by filtering every event sent
 * through the application object, and signals only when the flag really changes.
 */
#include "focusvisibility.h"

#include <QCoreApplication>
#include <QEvent>

FocusVisibility::FocusVisibility(QObject *parent)
    : QObject(parent)
{
    // Without an application instance no filter is installed, and the flag stays false unless set
    // directly.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

void FocusVisibility::setKeyboard(bool keyboard)
{
    if (m_keyboard == keyboard)
        return;
    m_keyboard = keyboard;
    emit keyboardChanged();
}

bool FocusVisibility::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        setKeyboard(true);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        setKeyboard(false);
        break;
    default:
        break;
    }
    // Events are never consumed here; the filter only observes them.
    return QObject::eventFilter(watched, event);
}
