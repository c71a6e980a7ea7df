import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The main screen's body when the catalogue failed to load: the message, a
// retry button that has the keyboard, and the countdown to the next
// automatic attempt.
Item {
    id: view
    objectName: "playerScreenError"
    required property PlayerScreenState screenState
    // The screen hands the keyboard to a new body here: Enter alone retries.
    function focusContent() { retryButton.forceActiveFocus() }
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
            text: view.screenState.browser.errorMessage
            color: Theme.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        AppButton {
            id: retryButton
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Tentar Novamente"
            iconName: "refresh"
            fillColor: view.screenState.browser.providerColor
            focus: true
            onClicked: view.screenState.browser.retry()
        }
        // The view retries by itself too: 5, 10, 20 and 30 s apart, then every 30 s.
        Label {
            objectName: "autoRetryText"
            width: parent.width
            visible: view.screenState.browser.autoRetrySeconds > 0
            text: "Nova tentativa automática em " + view.screenState.browser.autoRetrySeconds + " s"
            color: Theme.secondaryText
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
