import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A modal dialog whose buttons are given as data: [{objectName, text, color, run}].
// Esc closes it; the first button takes the keyboard focus when it opens.
Dialog {
    id: dialog
    property var actions: []
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 480, 480)

    onOpened: if (buttons.count > 0) buttons.itemAt(0).forceActiveFocus()

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Repeater {
            id: buttons
            model: dialog.actions
            delegate: AppButton {
                objectName: modelData.objectName
                text: modelData.text
                outlined: true
                textColor: modelData.color !== undefined ? modelData.color : Theme.primary
                onClicked: modelData.run()
                Layout.bottomMargin: 12
                Layout.rightMargin: index === dialog.actions.length - 1 ? 12 : 0
            }
        }
    }
}
