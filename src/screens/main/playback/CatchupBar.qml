import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// A catch-up programme's seek bar: it spans the programme, its labels are the
// programme's clock times and where it is at; dragging it asks the archive
// from the new minute. "Voltar ao vivo" plays the channel live (also L).
Item {
    id: root
    objectName: "catchupBar"
    property CatchupSession catchup: null
    property PlaybackControls controls: null
    height: 44

    Row {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8
        Label {
            id: startLabel
            objectName: "catchupStartLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.catchup ? root.catchup.startLabel : ""
            color: "white"
            font.pixelSize: 12
        }
        Slider {
            id: bar
            objectName: "catchupSeekBar"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - startLabel.width - endLabel.width - position.width - liveButton.width - 4 * parent.spacing
            focusPolicy: Qt.NoFocus
            from: 0
            to: 1
            value: pressed ? value : (root.catchup ? root.catchup.fraction : 0)
            onMoved: if (root.controls) root.controls.userActivity()
            onPressedChanged: if (!pressed && root.catchup) root.catchup.seekToFraction(value)
            Material.accent: root.controls ? root.controls.playedColor : "white"
        }
        Label {
            id: endLabel
            objectName: "catchupEndLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.catchup ? root.catchup.endLabel : ""
            color: "white"
            font.pixelSize: 12
        }
        Label {
            id: position
            objectName: "catchupPositionLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: root.catchup ? root.catchup.positionLabel : ""
            color: Theme.secondaryText
            font.pixelSize: 12
        }
        Button {
            id: liveButton
            objectName: "backToLiveButton"
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.NoFocus
            text: "Voltar ao vivo"
            font.pixelSize: 12
            onClicked: if (root.catchup) root.catchup.backToLive()
        }
    }
}
