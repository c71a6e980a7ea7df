import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The preparing / waiting-to-retry panel.
Rectangle {
    id: panel
    objectName: "videoLoading"
    required property PlayerScreenState screenState
    width: Math.min(content.implicitWidth + 32, parent ? parent.width - 16 : 400)
    height: content.implicitHeight + 24
    radius: 8
    color: Qt.rgba(0, 0, 0, 0.8)

    Column {
        id: content
        anchors.centerIn: parent
        spacing: 6
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            BusyIndicator {
                width: 22
                height: 22
                padding: 0
                running: panel.visible
                anchors.verticalCenter: parent.verticalCenter
                Material.accent: panel.screenState.browser.providerColor
            }
            Label {
                objectName: "videoLoadingText"
                anchors.verticalCenter: parent.verticalCenter
                text: panel.screenState.playback.retrying ? "Tentativa " + panel.screenState.playback.retryCount + "/5..."
                                                   : "Preparando vídeo..."
                color: "white"
                font.pixelSize: 14
            }
        }
        Label {
            objectName: "retryDelayText"
            visible: panel.screenState.playback.retrying
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Próxima tentativa em " + panel.screenState.playback.retryDelaySeconds + " segundos..."
            color: Theme.warning
            font.pixelSize: 12
        }
        Label {
            visible: panel.screenState.playback.retrying
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Dando mais tempo para o servidor responder"
            color: Theme.mutedText
            font.pixelSize: 11
        }
    }
}
