import QtQuick
import KelvoVPN

// A row of a settings card: leading icon, title, optional subtitle and a
// trailing chevron (or another trailing icon).
ListRow {
    property string iconName
    property string trailingIcon: Icons.chevron
    property int trailingIconSize: Theme.iconSize

    leading: KIcon { name: iconName }
    trailing: KIcon {
        name: trailingIcon
        size: trailingIconSize
        visible: trailingIcon.length > 0
    }
}
