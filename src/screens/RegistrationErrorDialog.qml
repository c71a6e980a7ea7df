import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelmora

// A failed enrolment step: what failed, and what to check when it was the connection.
AppDialog {
    id: errorDialog
    required property DeviceRegistrationScreenState registration
    property color textColor: "white"
    property color mutedColor: Theme.secondaryText
    objectName: "registrationErrorDialog"
    property string errorText: ""
    // The body scrolls past this height.
    property real maxBodyHeight: 400
    title: "Erro de Registro"
    ScrollView {
        width: errorDialog.availableWidth
        height: Math.min(errorColumn.implicitHeight, errorDialog.maxBodyHeight)
        ColumnLayout {
            id: errorColumn
            width: errorDialog.availableWidth
            spacing: 6
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Não foi possível completar a operação:\n\n" + errorDialog.errorText + "\n\n"
                color: errorDialog.textColor
            }
            // A folder that cannot be written has nothing to do with the
            // connection: its message stands alone.
            ColumnLayout {
                objectName: "connectionHints"
                visible: !errorDialog.registration.lastErrorIsStoreProblem
                Layout.fillWidth: true
                spacing: 6
                Label { text: "Verifique:"; font.bold: true; color: errorDialog.textColor }
                Label { text: "• Conexão com internet"; color: errorDialog.textColor }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.WrapAnywhere
                    text: "• URL do servidor: " + (errorDialog.opened ? errorDialog.registration.serverUrl() : "")
                    color: errorDialog.textColor
                }
                Label { text: "• Se o servidor está online"; color: errorDialog.textColor }
            }
        }
    }
    actions: [
        { objectName: "errorDialogCloseButton", text: "Fechar", run: () => errorDialog.close() },
        { objectName: "errorDialogRetryButton", text: "Tentar Novamente",
          run: () => { errorDialog.close(); errorDialog.registration.retryInitialization() } }
    ]
}
