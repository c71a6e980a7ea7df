import QtQuick
import QtQuick.Controls
import Zelmora

// The channel number being typed, large in a corner over everything (the
// player in full screen too), or the message after a number no channel has.
Rectangle {
    id: overlay
    objectName: "channelNumberOverlay"
    required property ChannelNumbers numbers
    visible: numbers.shown
    width: Math.max(column.implicitWidth + 36, 120)
    height: column.implicitHeight + 20
    radius: 10
    color: Qt.rgba(0, 0, 0, 0.78)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.15)

    Column {
        id: column
        anchors.centerIn: parent
        Label {
            objectName: "channelNumberDigits"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: overlay.numbers.typing
            text: overlay.numbers.digits
            color: "white"
            font.pixelSize: 64
            font.bold: true
        }
        Label {
            objectName: "channelNumberMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: text !== ""
            text: overlay.numbers.message
            color: "white"
            font.pixelSize: 20
        }
    }
}
