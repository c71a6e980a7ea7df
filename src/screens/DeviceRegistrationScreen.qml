import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelmora

// The enrolment screen.
Rectangle {
    id: screen
    objectName: "deviceRegistrationScreen"
    signal playerRequested(string approvalJson)
    color: Material.theme === Material.Dark ? Theme.background : Material.background
    readonly property color textColor: Material.theme === Material.Dark ? "white" : "#212121"
    readonly property color mutedColor: Material.theme === Material.Dark ? Theme.secondaryText : "#616161"
    readonly property color blue: "#1E88E5"

    property alias state_: st
    DeviceRegistrationScreenState {
        id: st
        objectName: "registrationState"
        onSnackBar: (message, color, durationMs) => snack.show(message, color, durationMs)
        onErrorDialogRequested: error => { errorDialog.errorText = error; errorDialog.open() }
        onMaxRetriesDialogRequested: maxRetriesDialog.open()
        onOpenPlayerScreen: json => screen.playerRequested(json)
    }
    Component.onCompleted: {
        st.initState()
        Qt.callLater(st.debugServerEndpoints) // after the first frame
    }

    // When the card's controls appear, or a dialog over them closes, the first
    // one takes the keyboard focus; on the retry-limit panel, its action does.
    Connections {
        target: st
        function onChanged() { Qt.callLater(screen.focusFirstControl) }
    }
    function focusFirstControl() {
        if (st.busy || errorDialog.visible || maxRetriesDialog.visible || codeDialog.visible || resetDialog.visible)
            return
        if (st.retryLimitReached) {
            retryLimitPanel.focusAction()
            return
        }
        for (const b of [checkButton, registerButton, retryButton]) {
            if (b.visible) { b.forceActiveFocus(); return }
        }
    }

    CustomErrorWidget {
        id: retryLimitPanel
        objectName: "retryLimitPanel"
        anchors.fill: parent
        z: 10
        visible: st.retryLimitReached
        title: st.lastErrorIsStoreProblem ? "Erro de Gravação" : "Erro de Conexão"
        message: st.lastErrorIsStoreProblem ? st.storeProblem
                                            : "Não foi possível conectar após " + st.maxAttempts + " tentativas.\n\n" + st.lastError
        showRetry: st.currentAttempt < 3
        onRetry: st.retryInitialization()
        onBack: st.leaveRetryLimitPanel()
    }

    Flickable {
        anchors.fill: parent
        visible: !st.retryLimitReached
        contentHeight: column.implicitHeight + 48
        clip: true
        ColumnLayout {
            id: column
            width: Math.min(screen.width - 32, 560)
            x: (screen.width - width) / 2
            y: 24
            spacing: 12

            Image {
                Layout.alignment: Qt.AlignHCenter
                source: "qrc:/Zelmora/widgets/icons/live_tv_blue.svg"
                sourceSize.width: 64
                sourceSize.height: 64
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Zelmora Player"
                font.bold: true
                font.pixelSize: 28
                color: screen.textColor
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "Configuração do Dispositivo"
                color: screen.mutedColor
            }

            Label {
                objectName: "dataNotice"
                visible: st.dataNotice !== ""
                Layout.fillWidth: true
                text: st.dataNotice
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.warning
            }

            Rectangle {
                objectName: "registrationCard"
                Layout.fillWidth: true
                Layout.preferredHeight: card.implicitHeight + 40
                radius: 12
                color: Material.theme === Material.Dark ? Theme.surface : "#F5F5F5"
                ColumnLayout {
                    id: card
                    anchors.centerIn: parent
                    width: parent.width - 40
                    spacing: 12

                    LoadingWidget {
                        objectName: "registrationLoading"
                        visible: st.busy
                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                        message: st.statusMessage
                        color: Theme.primary
                    }
                    Label {
                        visible: st.busy && st.currentAttempt > 0
                        Layout.alignment: Qt.AlignHCenter
                        text: "Tentativa " + st.currentAttempt + " de " + st.maxAttempts
                        color: screen.mutedColor
                    }

                    Icon {
                        visible: !st.busy
                        Layout.alignment: Qt.AlignHCenter
                        name: st.isRegistered ? "verified" : "app_registration"
                        size: 48
                        color: st.isRegistered ? Theme.success : screen.blue
                    }
                    Label {
                        objectName: "registrationHeading"
                        visible: !st.busy
                        Layout.alignment: Qt.AlignHCenter
                        text: st.isRegistered ? "Dispositivo Registrado" : "Registro Necessário"
                        font.bold: true
                        font.pixelSize: 20
                        color: screen.textColor
                    }
                    Label {
                        objectName: "registrationStatus"
                        visible: !st.busy
                        Layout.fillWidth: true
                        text: st.statusMessage
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        color: screen.textColor
                    }
                    AppButton {
                        id: checkButton
                        objectName: "checkApprovalButton"
                        visible: !st.busy && st.isRegistered
                        Layout.fillWidth: true
                        text: "Verificar Aprovação"
                        iconName: "refresh"
                        fillColor: Theme.primary
                        onClicked: st.checkApproval()
                    }
                    AppButton {
                        objectName: "showCodeButton"
                        visible: !st.busy && st.isRegistered
                        Layout.fillWidth: true
                        text: "Ver Código"
                        iconName: "security"
                        outlined: true
                        textColor: screen.textColor
                        onClicked: codeDialog.open()
                    }
                    AppButton {
                        id: registerButton
                        objectName: "registerButton"
                        visible: !st.busy && !st.isRegistered && !st.hasLastError
                        Layout.fillWidth: true
                        text: "Registrar Dispositivo"
                        iconName: "app_registration"
                        fillColor: screen.blue
                        onClicked: st.registerDevice()
                    }
                    Label {
                        objectName: "registrationError"
                        visible: !st.busy && st.hasLastError
                        Layout.fillWidth: true
                        text: "Erro: " + st.lastError
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        color: Theme.warning
                    }
                    AppButton {
                        id: retryButton
                        objectName: "registrationRetryButton"
                        visible: !st.busy && st.hasLastError
                        Layout.fillWidth: true
                        text: "Tentar Novamente"
                        iconName: "refresh"
                        fillColor: Theme.warning
                        onClicked: st.retryInitialization()
                    }
                }
            }

            Label {
                Layout.topMargin: 12
                text: "Como funciona:"
                font.bold: true
                color: screen.textColor
            }
            Repeater {
                model: [
                    { icon: "phone", text: "1. App se registra automaticamente" },
                    { icon: "person", text: "2. Informe o código ao administrador" },
                    { icon: "admin", text: "3. Admin aprova no painel web" },
                    { icon: "key", text: "4. Configure as credenciais Player" },
                    { icon: "touch", text: "5. Clique em \"Verificar Aprovação\"" }
                ]
                delegate: RowLayout {
                    spacing: 10
                    Icon { name: modelData.icon; size: 18; color: screen.blue }
                    Label { text: modelData.text; color: screen.mutedColor }
                }
            }
            AppButton {
                objectName: "resetDeviceButton"
                visible: st.isRegistered
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                text: "Redefinir Dispositivo"
                iconName: "restart"
                outlined: true
                textColor: "#9E9E9E"
                onClicked: resetDialog.open()
            }
        }
    }

    SnackBarHost { id: snack }

    SecurityCodeDialog {
        id: codeDialog
        registration: st
        textColor: screen.textColor
        mutedColor: screen.mutedColor
        onClosed: Qt.callLater(screen.focusFirstControl)
    }

    AppDialog {
        id: resetDialog
        objectName: "resetDialog"
        onClosed: Qt.callLater(screen.focusFirstControl)
        title: "Redefinir Dispositivo"
        ColumnLayout {
            width: resetDialog.availableWidth
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Tem certeza que deseja redefinir este dispositivo?\n\nIsso irá remover todos os dados salvos e você precisará registrar novamente com um novo código."
                color: screen.textColor
            }
        }
        actions: [
            { objectName: "resetCancelButton", text: "Cancelar", run: () => resetDialog.close() },
            { objectName: "resetConfirmButton", text: "Redefinir", color: Theme.error,
              run: () => { resetDialog.close(); st.confirmReset() } }
        ]
    }

    RegistrationErrorDialog {
        id: errorDialog
        registration: st
        maxBodyHeight: screen.height * 0.5
        textColor: screen.textColor
        mutedColor: screen.mutedColor
        onClosed: Qt.callLater(screen.focusFirstControl)
    }

    MaxRetriesDialog {
        id: maxRetriesDialog
        registration: st
        textColor: screen.textColor
        mutedColor: screen.mutedColor
        onClosed: Qt.callLater(screen.focusFirstControl)
    }
}
