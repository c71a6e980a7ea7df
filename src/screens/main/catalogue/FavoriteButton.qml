import QtQuick
import QtQuick.Controls
import Zelmora

// The heart of a channel, movie or series tile: red and filled for a
// favourite, grey and outlined otherwise.
AbstractButton {
    id: button
    property bool favorite: false
    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.NoFocus
    background: Rectangle {
        radius: width / 2
        color: button.pressed ? Qt.rgba(1, 1, 1, 0.14) : button.hovered ? Qt.rgba(1, 1, 1, 0.07) : "transparent"
    }
    contentItem: Icon {
        name: button.favorite ? "favorite" : "favorite_border"
        size: 22
        color: button.favorite ? Theme.heart : Theme.heartOff
    }
}
