import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// "Conteúdo Indisponível": the content the viewer chose stays offline after
// the player's attempts. One button, in the accent colour, closes it.
AppDialog {
    id: dialog
    objectName: "offlineDialog"
    property string contentTitle: ""
    property color accent: Theme.primary

    function ask(title) {
        contentTitle = title
        actions = [{ objectName: "offlineDialogOk", text: "Entendi", color: String(dialog.accent),
                     run: () => dialog.close() }]
        open()
    }

    Column {
        width: dialog.availableWidth
        spacing: 14
        Row {
            spacing: 10
            Icon { name: "error_outline"; size: 26; color: Theme.warning }
            Label {
                text: "Conteúdo Indisponível"
                color: "white"
                font.pixelSize: 19
                font.bold: true
                height: 26
                verticalAlignment: Text.AlignVCenter
            }
        }
        Label {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "O conteúdo que você tentou acessar está temporariamente offline."
            color: Theme.secondaryText
        }
        Rectangle {
            width: parent.width
            height: box.implicitHeight + 24
            radius: 8
            color: "#262626"
            Column {
                id: box
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: 12
                spacing: 6
                Label {
                    objectName: "offlineDialogTitle"
                    width: parent.width
                    text: "📺 " + dialog.contentTitle
                    color: "white"
                    font.bold: true
                    elide: Text.ElideRight
                }
                Label { text: "🔴 Status: Offline"; color: Theme.error }
                Label { objectName: "offlineDialogAttempts"; text: "🔄 5 tentativas realizadas"; color: Theme.warning }
            }
        }
    }
    // Set when it opens: a binding to the state would rebuild the buttons
    // on every state change, also while the dialog lays them out.
    actions: []
}
