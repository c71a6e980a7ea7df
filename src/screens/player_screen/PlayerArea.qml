import QtQuick
import QtQuick.Controls
import Zelmora

// The player area. With nothing playing it shows the idle view; the video and
// its controls take its place while a stream plays.
Rectangle {
    id: area
    objectName: "playerArea"
    required property var screenState
    color: "black"
    clip: true

    Column {
        objectName: "playerIdle"
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 10
        visible: !area.screenState.hasActivePlayer
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "play_circle"
            size: Math.max(56, Math.min(96, area.height * 0.22))
            color: "#6E6E6E"
        }
        Label {
            width: parent.width
            text: "Nenhum conteúdo selecionado"
            color: "white"
            font.pixelSize: 17
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
        Label {
            width: parent.width
            text: "Selecione um conteúdo da lista"
            color: Theme.mutedText
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
    }
    // The video and its on-screen controls go here.
    Item {
        id: videoSlot
        objectName: "videoSlot"
        anchors.fill: parent
    }
}
