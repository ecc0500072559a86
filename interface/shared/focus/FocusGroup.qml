import QtQuick

// Options that share one Tab stop: a list, a radio group or a chip row.
// Tab enters the group at the option with the focus, else the checked one,
// else the first; the arrow keys of `orientation` move between the shown
// and enabled options and stop at the ends. A member sets
// `activeFocusOnTab: group.tabStop === this`, tells the group when it gets
// the focus (`group.current = this`), passes its keys to
// `group.handleKey(event, this)` and reports its checked state through
// `checkedInGroup`. `moved(option)` lets a radio group check what the
// arrows reached.
QtObject {
    id: group

    // The item whose children are the options.
    property Item container
    property int orientation: Qt.Vertical
    property Item current: null
    readonly property Item tabStop: pickTabStop()

    signal moved(Item option)

    function options() {
        const list = []
        if (!container)
            return list
        const children = container.children
        for (let i = 0; i < children.length; ++i) {
            const child = children[i]
            if (child.focusGroup === group && child.visible && child.enabled)
                list.push(child)
        }
        return list
    }

    function pickTabStop() {
        const list = options()
        if (current && current.activeFocus && list.indexOf(current) >= 0)
            return current
        for (let i = 0; i < list.length; ++i) {
            if (list[i].checkedInGroup)
                return list[i]
        }
        if (current && list.indexOf(current) >= 0)
            return current
        return list.length > 0 ? list[0] : null
    }

    function handleKey(event, from) {
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.ShiftModifier | Qt.MetaModifier))
            return
        const vertical = orientation === Qt.Vertical
        const step = event.key === (vertical ? Qt.Key_Up : Qt.Key_Left) ? -1
                   : event.key === (vertical ? Qt.Key_Down : Qt.Key_Right) ? 1 : 0
        if (step === 0)
            return
        event.accepted = true
        const list = options()
        const index = list.indexOf(from)
        if (index < 0 || index + step < 0 || index + step >= list.length)
            return
        // The option records itself as `current` when it takes the focus.
        const next = list[index + step]
        next.forceActiveFocus(Qt.TabFocusReason)
        moved(next)
    }
}
