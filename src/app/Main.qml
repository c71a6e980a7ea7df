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
    // The root view comes in on the event loop's next turn: the window
    // exists by then, and the loading screen is still in its first frame.
    StackView {
        id: appStack
        objectName: "appStack"
        anchors.fill: parent
        focus: true
    }
    Component.onCompleted: Qt.callLater(restartRoot)

    function restartRoot() { appStack.replace(null, rootViewComponent, {}, StackView.Immediate) }
    function configure() { appStack.replace(null, configureComponent, {}, StackView.Immediate) }
    // The main screen is compiled when it is first shown, not with the window.
    function showPlayer(approvalJson) {
        appStack.replace(null, Qt.resolvedUrl("../screens/player_screen/PlayerScreen.qml"),
                         { "approvalJson": approvalJson }, StackView.Immediate)
    }

    Component {
        id: rootViewComponent
        RootView {
            onRestartRequested: window.restartRoot()
            onConfigureRequested: window.configure()
            onPlayerRequested: json => window.showPlayer(json)
        }
    }
    // A plain application view in the toolkit's default theme holding only
    // the registration screen.
    Component {
        id: configureComponent
        Page {
            objectName: "configureView"
            Material.theme: Material.Light
            DeviceRegistrationScreen {
                anchors.fill: parent
                onPlayerRequested: json => window.showPlayer(json)
            }
        }
    }
}
