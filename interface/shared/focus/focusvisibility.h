#pragma once

#include <QObject>
#include <QQmlEngine>

// Whether focus marks are shown: from the first key press until the next
// mouse or touch press. A person who clicks sees no mark on the button
// they clicked; a person who uses the keyboard sees one on every control
// that takes the focus, also when the interface moves the focus for them.
class FocusVisibility : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool keyboard READ keyboard WRITE setKeyboard NOTIFY keyboardChanged)

public:
    explicit FocusVisibility(QObject *parent = nullptr);

    bool keyboard() const { return m_keyboard; }
    void setKeyboard(bool keyboard);

signals:
    void keyboardChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_keyboard = false;
};
