import QtQuick
import KelvoVPN

// One protection that Shield includes: icon, title and subtitle, no action.
InfoRow {
    property string iconName

    horizontalPadding: 16
    verticalPadding: 4
    minimumHeight: 64
    subtitleLines: 2
    leading: KIcon { name: iconName }
}
