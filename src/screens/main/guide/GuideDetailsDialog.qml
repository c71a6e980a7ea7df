import QtQuick
import QtQuick.Controls
import Zelmora

// A programme's details, for Enter on one that is not on air: title, day and
// times, channel, category and the whole description.
AppDialog {
    id: dialog
    objectName: "guideDetailsDialog"
    required property GuideGrid grid
    property color accent: Theme.primary

    function show() {
        actions = [{ objectName: "guideDetailsClose", text: "Fechar", color: String(dialog.accent),
                     run: () => dialog.close() }]
        open()
    }

    Column {
        width: dialog.availableWidth
        spacing: 10
        Label {
            objectName: "guideDetailsTitle"
            width: parent.width
            text: dialog.grid.infoTitle
            color: "white"
            font.pixelSize: 19
            font.bold: true
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "guideDetailsWhen"
            width: parent.width
            text: dialog.grid.infoWhen + " • " + dialog.grid.infoChannel
                  + (dialog.grid.infoCategory !== "" ? " • " + dialog.grid.infoCategory : "")
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "guideDetailsState"
            text: dialog.grid.infoState === "past" ? "Já exibido" : "Ainda não começou"
            color: dialog.grid.infoState === "past" ? Theme.mutedText : dialog.accent
            font.bold: true
        }
        Label {
            objectName: "guideDetailsDescription"
            width: parent.width
            visible: text !== ""
            text: dialog.grid.infoDescription
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
    }
    actions: []
}
