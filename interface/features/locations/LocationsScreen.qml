import QtQuick
import QtQuick.Layouts
import KelvoVPN
import "locationfilter.js" as Locations

// The second tab: search and filter the controller's locations and store
// the user's choice. The screen keeps only the search text and the filter.
RefreshableColumn {
    id: screen

    property var controller
    property string filter: "All"
    property alias searchText: searchField.text
    signal selected()

    readonly property var endpoints: controller ? controller.endpoints : []
    readonly property var visibleEndpoints: Locations.visible(endpoints, searchText, filter)
    readonly property bool loading: controller ? controller.loadingEndpoints : false
    readonly property string endpointsError: controller && controller.endpointsError ? controller.endpointsError : ""
    readonly property bool busy: controller ? controller.busy : false
    readonly property string selectedId: controller && controller.selectedEndpointId ? controller.selectedEndpointId : ""
    readonly property string suggestedId: controller && controller.hasPersona
                                          ? ModelTexts.suggestedEndpointId(controller.persona) : ""

    // Back to every location: the "All" filter and an empty search. From
    // the keyboard, the focus goes on to the emptied search field.
    function clear() {
        const fromKeyboard = clearFilters.activeFocus
        filter = "All"
        searchField.clear()
        if (fromKeyboard)
            searchField.forceActiveFocus(Qt.TabFocusReason)
    }

    function choose(endpoint) {
        screen.forceActiveFocus()
        Async.run(() => controller.startSelect(endpoint)).then(() => screen.selected())
    }

    objectName: "locations-screen"
    spacing: 14
    onMovementStarted: screen.forceActiveFocus()
    onRefreshRequested: {
        refreshing = true
        Async.run(() => controller.startRefresh()).then(() => { refreshing = false },
                                                        () => { refreshing = false })
    }

    KText {
        width: parent.width
        text: "Choose a location"
        style: Theme.headline
        Accessible.role: Accessible.Heading
    }

    KText {
        width: parent.width
        text: "Find a country or city that works for you."
        color: Theme.onSurfaceVariant
    }

    SearchField {
        id: searchField
        objectName: "search"
        width: parent.width
        placeholderText: "Search countries or cities"
    }

    Flow {
        id: chipRow
        width: parent.width
        spacing: 8
        // One Tab stop; Left and Right move and choose, as in a radio group.
        FocusGroup {
            id: chipGroup
            container: chipRow
            orientation: Qt.Horizontal
            onMoved: (option) => option.clicked()
        }
        Repeater {
            model: Locations.filters
            ChoiceChip {
                required property var modelData
                objectName: "filter-" + modelData.label
                text: modelData.label
                selected: screen.filter === modelData.label
                focusGroup: chipGroup
                onClicked: screen.filter = modelData.label
            }
        }
    }

    KText {
        objectName: "count-line"
        width: parent.width
        text: Locations.countLine(screen.visibleEndpoints)
        style: Theme.small
        // A screen reader speaks each new count: an alert raises its events
        // when its text changes and when it is shown, so a new count also
        // shows the line anew (within one frame, nothing moves on screen).
        Accessible.role: Accessible.AlertMessage
        onTextChanged: {
            visible = false
            visible = true
        }
    }

    LinearProgress {
        objectName: "loading-bar"
        width: parent.width
        visible: screen.loading
    }

    NoticeCard {
        objectName: "locations-error"
        width: parent.width
        visible: screen.endpointsError.length > 0
        tone: NoticeTone.Error
        KText {
            width: parent.width
            text: screen.endpointsError
        }
        TextLinkButton {
            objectName: "try-again"
            x: -12
            text: "Try again"
            textColor: Theme.onErrorContainer
            onClicked: screen.controller.startRefresh()
        }
    }

    Column {
        id: rows
        objectName: "location-rows"
        width: parent.width
        spacing: 10
        // One Tab stop for the list; Up and Down move the focus only, a
        // location is chosen with Return, Enter or Space.
        FocusGroup {
            id: rowGroup
            container: rows
        }
        Repeater {
            model: screen.endpoints
            LocationRow {
                required property var modelData
                width: parent.width
                endpoint: modelData
                visible: Locations.matches(modelData, screen.searchText, screen.filter)
                selected: modelData.id === screen.selectedId
                suggested: screen.suggestedId.length > 0 && modelData.id === screen.suggestedId
                enabled: !screen.busy
                focusGroup: rowGroup
                onClicked: screen.choose(modelData)
            }
        }
    }

    KText {
        objectName: "preview-note"
        width: parent.width
        visible: screen.visibleEndpoints.length > 0 || screen.loading
        text: "Preview locations only. These are not live VPN servers."
        style: Theme.small
    }

    ColumnLayout {
        objectName: "empty-state"
        width: parent.width
        visible: !(screen.visibleEndpoints.length > 0 || screen.loading)
        spacing: 8
        KIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            name: Icons.searchOff
            size: 40
            color: Theme.onSurfaceVariant
        }
        KText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "No locations found"
            style: Theme.title
        }
        KText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Try another country or city, or clear the filters."
            color: Theme.onSurfaceVariant
        }
        TextLinkButton {
            id: clearFilters
            objectName: "clear-filters"
            Layout.alignment: Qt.AlignHCenter
            text: "Clear filters"
            onClicked: screen.clear()
        }
    }
}
