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
    // The decision starts once the window is up: the loading screen is the
    // first thing on screen, and the window does not wait for the first
    // screen to be built.
    Component.onCompleted: {
        show()
        Qt.callLater(app.start)
    }

    Loader {
        id: content
        objectName: "rootContent"
        anchors.fill: parent
        focus: true
    }
    Connections {
        target: app
        function onChanged() { root.show() }
    }

    // The main screen is compiled when it is first shown, not with the window.
    function show() {
        if (app.status === MyApp.Decided && app.screen === "player") {
            const url = Qt.resolvedUrl("../screens/main/PlayerScreen.qml")
            if (String(content.source) !== String(url))
                content.setSource(url, { "approvalJson": app.approvalJson })
            return
        }
        const next = app.status === MyApp.Deciding ? loading : app.status === MyApp.Failed ? failed : registration
        if (content.sourceComponent !== next)
            content.sourceComponent = next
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
}
