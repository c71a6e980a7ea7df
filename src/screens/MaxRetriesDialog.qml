import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelmora

// The enrolment gave up after its attempts: why, and a new round of attempts.
AppDialog {
    id: maxRetriesDialog
    required property DeviceRegistrationScreenState registration
    property color textColor: "white"
    property color mutedColor: Theme.secondaryText
    objectName: "maxRetriesDialog"
    title: "Máximo de Tentativas"
    ColumnLayout {
        width: maxRetriesDialog.availableWidth
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: "Foram feitas " + maxRetriesDialog.registration.maxAttempts + " tentativas sem sucesso.\n\n"
                  + (maxRetriesDialog.registration.lastErrorIsStoreProblem
                     ? maxRetriesDialog.registration.storeProblem
                     : "Por favor, verifique:\n• Sua conexão com a internet\n• Se o servidor está online\n• A URL do servidor na configuração\n\nTente novamente mais tarde.")
            color: maxRetriesDialog.textColor
        }
    }
    actions: [
        { objectName: "maxRetriesOkButton", text: "OK", run: () => maxRetriesDialog.close() },
        { objectName: "maxRetriesRetryButton", text: "Tentar Novamente",
          run: () => { maxRetriesDialog.close(); maxRetriesDialog.registration.restartRetries() } }
    ]
}
