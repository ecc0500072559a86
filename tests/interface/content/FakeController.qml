import QtQuick

// Stands in for the application controller in screen tests. It keeps the
// controller's QML contract (text names of persona and appearance, start…()
// operations that report through finished(ok, message) later), records
// every call and lets a test make writes fail.
QtObject {
    id: fake

    property var personaName: "gaming"
    property string appearanceName: "system"
    property bool busy: false
    property bool failWrites: false
    property string deletionResult: "Installation data deleted. VPN consent withdrawn."
    property var calls: []

    readonly property var personaNames: ["gaming", "calls", "privacy", "everyday"]
    readonly property var appearanceNames: ["system", "light", "dark"]

    property Component operation: Component {
        QtObject { signal finished(bool ok, string message) }
    }

    // An operation that finishes on a later turn of the event loop.
    function finishLater(ok, message, apply) {
        const pending = operation.createObject(fake)
        Qt.callLater(function () {
            if (ok && apply)
                apply()
            pending.finished(ok, message)
            pending.destroy()
        })
        return pending
    }

    function startSetAppearance(position) {
        const name = appearanceNames[position]
        calls = calls.concat(["setAppearance:" + name])
        return finishLater(!failWrites, failWrites ? "write failed" : "",
                           function () { fake.appearanceName = name })
    }

    function startCompleteOnboarding(position) {
        const name = personaNames[position]
        calls = calls.concat(["completeOnboarding:" + name])
        return finishLater(!failWrites, failWrites ? "write failed" : "",
                           function () { fake.personaName = name })
    }

    function startDeleteInstallationData() {
        calls = calls.concat(["deleteInstallationData"])
        return finishLater(true, deletionResult, function () { fake.personaName = null })
    }
}
