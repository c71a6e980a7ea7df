import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelmora

// "Ainda está assistindo?": the sleep timer ran out and the player paused.
// "Continuar Assistindo" goes on; with no answer in 60 s the player closes.
// It follows the timer: open while it asks.
Dialog {
    id: dialog
    objectName: "stillWatchingDialog"
    required property SleepTimer timer
    property color accent: Theme.primary
    readonly property bool asking: timer.asking

    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 440, 440)
    Material.theme: Material.Dark
    background: Rectangle { color: Theme.surface; radius: 12 }

    onAskingChanged: asking ? open() : close()
    onOpened: continueButton.forceActiveFocus()

    header: RowLayout {
        spacing: 10
        Item { width: 14 }
        Icon { name: "bedtime"; size: 26; color: dialog.accent; Layout.topMargin: 18 }
        Label {
            text: "Ainda está assistindo?"
            color: "white"
            font.pixelSize: 19
            font.bold: true
            Layout.topMargin: 18
            Layout.fillWidth: true
        }
    }
    Label {
        objectName: "stillWatchingCountdown"
        width: dialog.availableWidth
        wrapMode: Text.WordWrap
        text: "O timer de desligamento terminou. O player será fechado em " + dialog.timer.answerSeconds + " s."
        color: Theme.secondaryText
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AppButton {
            id: continueButton
            objectName: "stillWatchingContinue"
            text: "Continuar Assistindo"
            outlined: true
            textColor: dialog.accent
            onClicked: dialog.timer.stillWatching()
            Keys.onReturnPressed: dialog.timer.stillWatching()
            Keys.onEnterPressed: dialog.timer.stillWatching()
            Layout.bottomMargin: 12
            Layout.rightMargin: 12
        }
    }
}
