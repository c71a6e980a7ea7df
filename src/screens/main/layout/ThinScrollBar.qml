import QtQuick
import QtQuick.Controls

// A slim scroll bar that shows only while the list moves or the pointer is on it.
ScrollBar {
    id: bar
    policy: ScrollBar.AsNeeded
    width: 8
    padding: 1
    contentItem: Rectangle {
        implicitWidth: 4
        radius: 2
        color: Qt.rgba(1, 1, 1, bar.pressed ? 0.5 : 0.3)
        opacity: bar.active && bar.size < 1.0 ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
    }
    background: null
}
