import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A centred progress circle with a line under it.
Item {
    id: root
    property string message: ""
    property color color: Theme.primary
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 16
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
            Material.accent: root.color
        }
        Label {
            objectName: "loadingMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.width > 0 ? root.width : implicitWidth)
            text: root.message
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: "white"
        }
    }
}
