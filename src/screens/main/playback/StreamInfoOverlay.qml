import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// Stream information (I): the engine's figures, refreshed once a second.
Rectangle {
    id: overlay
    objectName: "streamInfoOverlay"
    // Object-typed, not var, like the controls view that passes it.
    property PlaybackControls controls: null
    visible: controls !== null && controls.streamInfoVisible && !controls.showError
    width: infoColumn.implicitWidth + 24
    height: infoColumn.implicitHeight + 16
    radius: 6
    color: Qt.rgba(0, 0, 0, 0.72)
    Column {
        id: infoColumn
        anchors.centerIn: parent
        spacing: 3
        Label {
            text: "Informações da transmissão"
            color: "white"
            font.pixelSize: 13
            font.bold: true
            bottomPadding: 3
        }
        Repeater {
            model: overlay.controls ? overlay.controls.streamInfo : []
            Row {
                spacing: 10
                Label {
                    width: 140
                    text: modelData.label
                    color: Theme.mutedText
                    font.pixelSize: 12
                }
                Label {
                    objectName: "streamInfo_" + modelData.key
                    text: modelData.value
                    color: "white"
                    font.pixelSize: 12
                    font.family: "monospace"
                }
            }
        }
    }
}
