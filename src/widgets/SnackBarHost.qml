import QtQuick
import QtQuick.Controls

// Message bars at the bottom of the screen, one at a time.
Rectangle {
    id: bar
    objectName: "snackBar"
    property alias text: label.text
    function show(message, colorName, durationMs) {
        label.text = message
        bar.color = colorName === "green" ? Theme.success : colorName === "orange" ? Theme.warning
                  : colorName === "red" ? Theme.error : "#323232"
        hideTimer.interval = durationMs > 0 ? durationMs : 4000
        bar.visible = true
        hideTimer.restart()
    }
    visible: false
    z: 100
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(parent.width - 32, label.implicitWidth + 48)
    height: label.implicitHeight + 24
    radius: 6
    Label {
        id: label
        objectName: "snackBarText"
        anchors.centerIn: parent
        width: parent.width - 32
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        color: "white"
    }
    Timer { id: hideTimer; onTriggered: bar.visible = false }
}
