import QtQuick
import KelvoVPN

// One protection that Shield includes: icon, title and subtitle, no action.
ListRow {
    property string iconName

    interactive: false
    horizontalPadding: 16
    verticalPadding: 4
    minimumHeight: 64
    subtitleLines: 2
    leading: KIcon { name: iconName }
    Accessible.role: Accessible.StaticText
}
