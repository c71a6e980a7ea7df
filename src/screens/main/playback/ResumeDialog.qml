import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelmora

// "Continuar Assistindo?": continue from the saved position or start over.
// A tap outside or Esc closes it without a choice.
Dialog {
    id: dialog
    objectName: "resumeDialog"
    property color accent: Theme.primary
    property string contentTitle: ""
    property string positionText: ""
    signal continueChosen()
    signal restartChosen()
    signal dismissed()
    property bool answered: false

    function ask(title, position) {
        contentTitle = title
        positionText = position
        answered = false
        open()
    }
    function answer(next) {
        answered = true
        close()
        next()
    }

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 460, 460)
    Material.theme: Material.Dark
    background: Rectangle { color: Theme.surface; radius: 12 }
    onOpened: continueButton.forceActiveFocus()
    onClosed: if (!answered) dismissed()

    header: RowLayout {
        spacing: 10
        Item { width: 14 }
        Icon { name: "play_circle"; size: 28; color: dialog.accent; Layout.topMargin: 18 }
        Label {
            text: "Continuar Assistindo?"
            color: "white"
            font.pixelSize: 19
            font.bold: true
            Layout.topMargin: 18
            Layout.fillWidth: true
        }
    }
    Column {
        width: dialog.availableWidth
        spacing: 14
        Label {
            objectName: "resumeDialogTitle"
            width: parent.width
            text: dialog.contentTitle
            color: "white"
            font.bold: true
            wrapMode: Text.Wrap
        }
        Rectangle {
            width: parent.width
            height: 48
            radius: 8
            color: "#262626"
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Icon { name: "history"; size: 22; color: dialog.accent; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    objectName: "resumeDialogPosition"
                    text: "Parou em: " + dialog.positionText
                    color: "white"
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Deseja continuar de onde parou ou recomeçar do início?"
            color: Theme.secondaryText
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AppButton {
            objectName: "resumeRestartButton"
            text: "Recomeçar"
            outlined: true
            textColor: Theme.secondaryText
            onClicked: dialog.answer(dialog.restartChosen)
            Layout.bottomMargin: 12
        }
        AppButton {
            id: continueButton
            objectName: "resumeContinueButton"
            text: "Continuar"
            fillColor: dialog.accent
            textColor: "white"
            onClicked: dialog.answer(dialog.continueChosen)
            Layout.bottomMargin: 12
            Layout.rightMargin: 12
        }
    }
}
