import QtQuick
import QtQuick.Controls
import Zelmora

// The root view: the loading screen while the first screen is decided, then
// that screen in its place, or the error screen.
Item {
    id: root
    objectName: "rootView"
    signal restartRequested()
    signal configureRequested()
    signal playerRequested(string approvalJson)

    MyApp {
        id: app
        objectName: "myApp"
    }
    Component.onCompleted: app.start()

    Loader {
        id: content
        objectName: "rootContent"
        anchors.fill: parent
        focus: true
        sourceComponent: app.status === MyApp.Deciding ? loading
                       : app.status === MyApp.Failed ? failed
                       : app.screen === "player" ? player : registration
    }

    Component { id: loading; StartupLoadingScreen {} }
    Component {
        id: failed
        StartupErrorScreen {
            message: app.formatErrorMessage(app.errorText)
            onRetry: root.restartRequested()
            onConfigure: root.configureRequested()
        }
    }
    Component {
        id: registration
        DeviceRegistrationScreen { onPlayerRequested: json => root.playerRequested(json) }
    }
    Component { id: player; PlayerScreen { approvalJson: app.approvalJson } }
}
