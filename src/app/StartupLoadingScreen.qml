import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// Shown while the first screen is being decided.
Rectangle {
    id: root
    objectName: "startupLoadingScreen"
    color: Theme.background

    Column {
        anchors.centerIn: parent
        spacing: 16

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/Zelmora/widgets/icons/live_tv.svg"
            sourceSize.width: 96
            sourceSize.height: 96
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Zelmora Player"
            font.pixelSize: 32
            font.bold: true
            color: "white"
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Carregando aplicativo..."
            font.pixelSize: 16
            color: Theme.secondaryText
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
            Material.accent: Theme.primary
        }
        Label {
            id: fadingLine
            objectName: "loadingFadingText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Preparando sua experiência..."
            font.italic: true
            font.pixelSize: 14
            color: Theme.secondaryText
            opacity: 0
            NumberAnimation on opacity {
                objectName: "loadingFadeIn"
                from: 0
                to: 1
                duration: 2000
                running: true
            }
        }
    }
}
