import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A full dark error panel with an optional retry and a way back.
Rectangle {
    id: root
    objectName: "customErrorWidget"
    property string title: ""
    property string message: ""
    property bool showRetry: true
    signal retry()
    signal back()
    color: Theme.background

    // The panel's first action takes the keyboard when it appears: Enter alone
    // retries, or goes back when there is no retry.
    function focusAction() {
        if (!visible)
            return
        if (retryButton.visible)
            retryButton.forceActiveFocus()
        else
            backButton.forceActiveFocus()
    }
    Component.onCompleted: focusAction()
    onVisibleChanged: if (visible) Qt.callLater(focusAction)

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 16
        Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; size: 64; color: Theme.error }
        Label {
            objectName: "errorTitle"
            width: parent.width
            text: root.title
            font.bold: true
            font.pixelSize: 22
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: "white"
        }
        Label {
            objectName: "errorMessage"
            visible: root.message !== ""
            width: parent.width
            text: root.message
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Theme.secondaryText
        }
        AppButton {
            id: retryButton
            objectName: "errorRetryButton"
            visible: root.showRetry
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Tentar Novamente"
            iconName: "refresh"
            fillColor: Theme.primary
            onClicked: root.retry()
        }
        AppButton {
            id: backButton
            objectName: "errorBackButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Voltar"
            outlined: true
            onClicked: root.back()
        }
    }
}
