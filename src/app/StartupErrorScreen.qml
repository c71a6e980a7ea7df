import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// Shown when the first-screen decision fails.
Rectangle {
    id: root
    objectName: "startupErrorScreen"
    // The viewer's message for the failure.
    property string message: ""
    signal retry()
    signal configure()
    color: Theme.background

    Component.onCompleted: retryButton.forceActiveFocus()

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        spacing: 20
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96; height: 96; radius: 48
            color: Qt.rgba(0.9, 0.22, 0.21, 0.15)
            border.color: Theme.error
            border.width: 3
            Icon { anchors.centerIn: parent; name: "error"; size: 48; color: Theme.error }
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Erro de Inicialização"
            font.bold: true
            font.pixelSize: 24
            color: "white"
        }
        Rectangle {
            width: parent.width
            height: box.implicitHeight + 32
            radius: 8
            color: Theme.surface
            Column {
                id: box
                anchors.centerIn: parent
                width: parent.width - 32
                spacing: 8
                Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "warning"; size: 32; color: Theme.warning }
                Label {
                    objectName: "startupErrorMessage"
                    width: parent.width
                    text: root.message
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    color: "white"
                }
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            AppButton {
                id: retryButton
                objectName: "startupRetryButton"
                text: "Tentar Novamente"
                iconName: "refresh"
                fillColor: Theme.primary
                onClicked: root.retry()
            }
            AppButton {
                objectName: "startupConfigureButton"
                text: "Configurar"
                iconName: "settings"
                outlined: true
                onClicked: root.configure()
            }
        }
    }
}
