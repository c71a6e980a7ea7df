import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1280
    height: 720
    visible: true
    title: "Zelmora Player"

    Material.theme: Material.Dark
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    color: Theme.background

    Loader {
        id: rootView
        objectName: "rootView"
        anchors.fill: parent
        focus: true
        sourceComponent: StartupLoadingScreen {}
    }
}
