import QtQuick

// A controller double for screen tests: the QML face of the application
// controller (fields, text names, start...() operations returning pending
// operations) over the built-in preview catalogue. Operations record their
// calls and finish on the next turn of the event loop, except a refresh
// while `holdRefresh` is set, which waits for finishRefresh().
QtObject {
    id: fake

    property bool initialized: true
    property bool loadingEndpoints: false
    property bool deleting: false
    property string appearance: "system"
    property string personaName: ""
    readonly property bool hasPersona: personaName.length > 0
    readonly property var persona: hasPersona ? personaNames.indexOf(personaName) : null
    readonly property string appearanceName: appearance
    property var endpoints: catalogue()
    property string selectedEndpointId: ""
    property string endpointsError: ""
    property string statusPhaseName: "disconnected"
    property var statusMessage: null
    readonly property bool busy: deleting || ["awaitingPermission", "connecting", "switching",
                                              "disconnecting"].indexOf(statusPhaseName) >= 0
    readonly property var suggestions: ({ gaming: "vpn-gaming-sg", calls: "vpn-communication-in",
                                          privacy: "vpn-privacy-ca", everyday: "vpn-streaming-nl" })
    readonly property var selected: {
        for (let i = 0; i < endpoints.length; ++i) {
            if (endpoints[i].id === selectedEndpointId)
                return endpoints[i]
        }
        return null
    }

    property var calls: []
    property bool holdRefresh: false
    property bool initializeCompletes: true
    property var pendingRefresh: null
    property string deletionMessage: "Installation data deleted. VPN consent withdrawn."

    readonly property var personaNames: ["gaming", "calls", "privacy", "everyday"]
    readonly property var appearanceNames: ["system", "light", "dark"]

    function record(name, argument) { calls = calls.concat([{ name: name, argument: argument }]) }

    // A pending operation that finishes on the next turn of the event loop
    // (or when `finish` is called for a held one).
    function pending(hold) {
        const operation = operationComponent.createObject(fake)
        if (!hold)
            Qt.callLater(operation.finish)
        return operation
    }

    readonly property Component operationComponent: Component {
        QtObject {
            property bool done: false
            property bool ok: true
            property string message: ""
            signal finished(bool ok, string message)
            function finish() {
                if (done)
                    return
                done = true
                finished(ok, message)
            }
        }
    }

    function setStatus(phase, message) {
        statusPhaseName = phase
        statusMessage = message === undefined ? null : message
    }
    function callCount(name) { return calls.filter(c => c.name === name).length }

    function endpoint(id, city, country, code, group) {
        return { id: id, city: city, country: country, countryCode: code, group: group,
                 state: 5, location: city + ", " + country }
    }

    function catalogue() {
        return [
            endpoint("vpn-gaming-in", "Bangalore", "India", "IN", "Gaming"),
            endpoint("vpn-gaming-sg", "Singapore", "Singapore", "SG", "Gaming"),
            endpoint("vpn-gaming-de", "Frankfurt", "Germany", "DE", "Gaming"),
            endpoint("vpn-gaming-uk", "London", "United Kingdom", "GB", "Gaming"),
            endpoint("vpn-gaming-us-east", "New York", "United States", "US", "Gaming"),
            endpoint("vpn-gaming-us-west", "San Francisco", "United States", "US", "Gaming"),
            endpoint("vpn-gaming-au", "Sydney", "Australia", "AU", "Gaming"),
            endpoint("vpn-streaming-nl", "Amsterdam", "Netherlands", "NL", "General"),
            endpoint("vpn-privacy-ca", "Toronto", "Canada", "CA", "Privacy"),
            endpoint("vpn-communication-in", "Bangalore", "India", "IN", "Calls & access")
        ]
    }

    function startInitialize() {
        record("initialize")
        if (initializeCompletes)
            initialized = true
        return pending()
    }

    function startRefresh() {
        record("refresh")
        if (!holdRefresh)
            return pending()
        loadingEndpoints = true
        const operation = pending(true)
        pendingRefresh = function () {
            loadingEndpoints = false
            operation.finish()
        }
        return operation
    }

    function finishRefresh() {
        const finish = pendingRefresh
        pendingRefresh = null
        if (finish)
            finish()
    }

    function startSelect(endpoint) {
        record("select", endpoint.id)
        if (!busy)
            selectedEndpointId = endpoint.id
        return pending()
    }

    function startConnect() {
        record("connect")
        if (!busy)
            setStatus("error", "Design preview only. No VPN traffic is routed. Configure a verified pilot to connect.")
        return pending()
    }

    function startDisconnect() {
        record("disconnect")
        setStatus("disconnected")
        return pending()
    }

    function startCompleteOnboarding(position) {
        const chosen = personaNames[position]
        record("completeOnboarding", chosen)
        const previous = personaName
        personaName = chosen
        if (previous.length === 0 || selectedEndpointId.length === 0)
            selectedEndpointId = suggestions[chosen]
        return pending()
    }

    function startSetAppearance(position) {
        record("setAppearance", appearanceNames[position])
        appearance = appearanceNames[position]
        return pending()
    }

    // Deletion shows the overlay for one turn of the event loop, then
    // forgets the chosen use and selection and reports its message.
    function startDeleteInstallationData() {
        record("deleteInstallationData")
        deleting = true
        const operation = pending(true)
        Qt.callLater(function () {
            personaName = ""
            selectedEndpointId = ""
            deleting = false
            operation.message = deletionMessage
            operation.finish()
        })
        return operation
    }
}
