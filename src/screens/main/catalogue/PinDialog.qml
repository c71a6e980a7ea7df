import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelmora

// The PIN of the locked categories: chosen (typed twice) the first time one
// is needed, asked for afterwards. It follows the locks' step: open while
// there is one. Four digits send it; Enter too; Esc or "Cancelar" gives up.
Dialog {
    id: dialog
    objectName: "pinDialog"
    required property CategoryLocks locks
    property color accent: Theme.primary
    readonly property string step: locks.pinStep

    modal: true
    focus: true
    // It closes when the locks' step ends: Esc and "Cancelar" end it.
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 420, 420)
    Material.theme: Material.Dark
    background: Rectangle { color: Theme.surface; radius: 12 }

    onStepChanged: {
        field.text = ""
        if (step !== "" && !opened)
            open()
        else if (step === "" && opened)
            close()
        if (step !== "")
            field.forceActiveFocus()
    }
    onOpened: field.forceActiveFocus()

    function send() {
        const pin = field.text
        field.text = ""
        locks.submitPin(pin)
    }

    header: RowLayout {
        spacing: 10
        Item { width: 14 }
        Icon { name: "lock"; size: 26; color: dialog.accent; Layout.topMargin: 18 }
        Label {
            objectName: "pinDialogTitle"
            text: dialog.locks.pinTitle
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
            objectName: "pinDialogPrompt"
            width: parent.width
            wrapMode: Text.WordWrap
            text: dialog.locks.pinPrompt
            color: Theme.secondaryText
        }
        TextField {
            id: field
            objectName: "pinField"
            width: 160
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: TextInput.AlignHCenter
            font.pixelSize: 28
            font.letterSpacing: 12
            echoMode: TextInput.Password
            passwordCharacter: "●"
            maximumLength: 4
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
            // The fourth digit sends it: a remote has no Enter to spare.
            onTextEdited: if (text.length === 4) dialog.send()
            Keys.onReturnPressed: dialog.send()
            Keys.onEnterPressed: dialog.send()
            Keys.onEscapePressed: dialog.locks.cancelPin()
            Material.accent: dialog.accent
        }
        Label {
            objectName: "pinDialogError"
            width: parent.width
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: dialog.locks.pinError
            color: Theme.error
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AppButton {
            objectName: "pinDialogCancel"
            text: "Cancelar"
            outlined: true
            textColor: Theme.secondaryText
            onClicked: dialog.locks.cancelPin()
            Keys.onEscapePressed: dialog.locks.cancelPin()
            Layout.bottomMargin: 12
        }
        AppButton {
            objectName: "pinDialogConfirm"
            text: "Confirmar"
            outlined: true
            textColor: dialog.accent
            onClicked: dialog.send()
            Keys.onEscapePressed: dialog.locks.cancelPin()
            Layout.bottomMargin: 12
            Layout.rightMargin: 12
        }
    }
}
