import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The main screen. It receives the management server's whole approval answer.
// Landscape when the window is wider than tall; the layouts keep no state of
// their own, so a resize switches layouts with everything kept.
Rectangle {
    id: screen
    objectName: "playerScreen"
    property string approvalJson: ""
    readonly property bool landscape: width > height
    readonly property alias screenState: st
    color: Theme.background
    focus: true

    Material.theme: Material.Dark
    Material.accent: st.providerColor

    PlayerScreenState {
        id: st
        objectName: "playerScreenState"
        approvalJson: screen.approvalJson
    }
    Component.onCompleted: st.initState()
    Component.onDestruction: st.dispose()

    Connections {
        target: st
        function onSnackBar(message, color, durationMs) { snackBar.show(message, color, durationMs) }
    }

    // Portrait only: the title bar on the accent colour and the tabs.
    Rectangle {
        id: titleBar
        objectName: "titleBar"
        visible: !screen.landscape
        width: parent.width
        height: visible ? 56 : 0
        color: st.providerColor
        Label {
            objectName: "appBarTitle"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: testPlayerButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: st.appBarTitle
            color: "white"
            font.pixelSize: 20
            font.bold: true
            elide: Text.ElideRight
        }
        ToolButton {
            id: testPlayerButton
            objectName: "testPlayerButton"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            activeFocusOnTab: true
            contentItem: Icon { name: "videocam"; size: 24; color: "white" }
            background: Rectangle {
                radius: width / 2
                color: testPlayerButton.pressed ? Qt.rgba(0, 0, 0, 0.25) : testPlayerButton.hovered ? Qt.rgba(0, 0, 0, 0.12) : "transparent"
                border.width: testPlayerButton.activeFocus ? 2 : 0
                border.color: "white"
            }
            onClicked: st.testVideoPlayer()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onDownPressed: if (portraitTabs.item) portraitTabs.item.forceActiveFocus()
            ToolTip.visible: hovered || activeFocus
            ToolTip.delay: 500
            ToolTip.text: "Testar Player"
        }
    }
    Loader {
        id: portraitTabs
        active: !screen.landscape
        anchors.top: titleBar.bottom
        width: parent.width
        height: active ? 48 : 0
        sourceComponent: ScreenTabBar {
            screenState: st
            barColor: Theme.titleBar
            onDownRequested: if (body.item && body.item.focusFirst) body.item.focusFirst()
            onUpRequested: testPlayerButton.forceActiveFocus()
        }
    }

    // Loading view, error view or the layout of the window's shape.
    Loader {
        id: body
        objectName: "playerScreenBody"
        anchors.top: screen.landscape ? parent.top : portraitTabs.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
        sourceComponent: st.isLoading ? loadingView
                       : st.errorMessage !== "" ? errorView
                       : screen.landscape ? landscapeLayout : portraitLayout
        // A new layout takes the keyboard on its content list.
        onLoaded: if (item.focusContent !== undefined) item.focusContent()
    }

    Component {
        id: loadingView
        LoadingWidget {
            objectName: "playerScreenLoading"
            message: "Carregando..."
            color: st.providerColor
        }
    }
    Component {
        id: errorView
        Item {
            objectName: "playerScreenError"
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 520)
                spacing: 14
                Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 72; color: Theme.error }
                Label {
                    width: parent.width
                    text: "Erro ao Carregar"
                    color: "white"
                    font.pixelSize: 22
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                }
                Label {
                    objectName: "errorMessage"
                    width: parent.width
                    text: st.errorMessage
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                AppButton {
                    objectName: "retryButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Tentar Novamente"
                    iconName: "refresh"
                    fillColor: st.providerColor
                    focus: true
                    onClicked: st.retry()
                }
            }
        }
    }
    Component {
        id: portraitLayout
        PortraitLayout {
            screenState: st
            onUpRequested: if (portraitTabs.item) portraitTabs.item.forceActiveFocus()
        }
    }
    Component {
        id: landscapeLayout
        LandscapeLayout { screenState: st }
    }

    // Ctrl+F or "/" goes to the search field.
    Shortcut {
        sequences: ["Ctrl+F"]
        enabled: body.item !== null && body.item.focusSearch !== undefined
        onActivated: body.item.focusSearch()
    }
    Shortcut {
        sequences: ["/"]
        enabled: body.item !== null && body.item.focusSearch !== undefined && !(screen.Window.activeFocusItem
                 && screen.Window.activeFocusItem.objectName === "searchField")
        onActivated: body.item.focusSearch()
    }

    SnackBarHost { id: snackBar }
}
