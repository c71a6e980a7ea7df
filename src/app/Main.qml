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

    // The whole application view; the start-up error screen replaces it.
    // Each view comes in by its address, the root view on the event loop's
    // next turn: the window waits neither for them nor for the types they
    // use, and the loading screen is still in its first frame.
    StackView {
        id: appStack
        objectName: "appStack"
        anchors.fill: parent
        focus: true
    }
    Component.onCompleted: Qt.callLater(restartRoot)

    function restartRoot() {
        const root = appStack.replace(null, Qt.resolvedUrl("RootView.qml"), {}, StackView.Immediate)
        root.restartRequested.connect(window.restartRoot)
        root.configureRequested.connect(window.configure)
        root.playerRequested.connect(window.showPlayer)
    }
    // A plain view holding only the registration screen.
    function configure() {
        const view = appStack.replace(null, Qt.resolvedUrl("ConfigureView.qml"), {}, StackView.Immediate)
        view.playerRequested.connect(window.showPlayer)
    }
    // The main screen is compiled when it is first shown, not with the window.
    function showPlayer(approvalJson) {
        appStack.replace(null, Qt.resolvedUrl("../screens/main/PlayerScreen.qml"),
                         { "approvalJson": approvalJson }, StackView.Immediate)
    }
}
