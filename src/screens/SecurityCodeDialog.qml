import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelmora

// The security code the administrator approves the device with, and its copy.
AppDialog {
    id: codeDialog
    required property DeviceRegistrationScreenState registration
    property color textColor: "white"
    property color mutedColor: Theme.secondaryText
    objectName: "securityCodeDialog"
    title: "Código de Segurança"
    ColumnLayout {
        width: codeDialog.availableWidth
        spacing: 12
        Label { text: "Seu código de segurança é:"; color: codeDialog.textColor }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            radius: 8
            color: Qt.rgba(0.12, 0.53, 0.9, 0.15)
            Label {
                objectName: "securityCodeText"
                anchors.centerIn: parent
                text: codeDialog.registration.securityCode
                font.bold: true
                font.pixelSize: 26
                font.letterSpacing: 6
                color: codeDialog.textColor
            }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: "Informe este código ao administrador para liberar o acesso."
            color: codeDialog.mutedColor
        }
    }
    actions: [
        { objectName: "codeCloseButton", text: "Fechar", run: () => codeDialog.close() },
        { objectName: "codeCopyButton", text: "Copiar", run: () => { codeDialog.registration.copySecurityCode(); codeDialog.close() } }
    ]
}
