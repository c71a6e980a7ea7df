import QtQuick
import QtQuick.Controls
import Zelmora

// Enter on the programme on air of a channel with an archive: live, or
// from the programme's start.
AppDialog {
    id: dialog
    objectName: "guideStartDialog"
    required property GuideGrid grid
    property color accent: Theme.primary

    function show() {
        actions = [{ objectName: "guideWatchLive", text: "Assistir ao vivo", color: String(dialog.accent),
                     run: () => { dialog.close(); dialog.grid.playLive() } },
                   { objectName: "guideFromStart", text: "Desde o início", color: String(dialog.accent),
                     run: () => { dialog.close(); dialog.grid.playFromStart() } }]
        open()
    }

    Column {
        width: dialog.availableWidth
        spacing: 8
        Label {
            objectName: "guideStartTitle"
            width: parent.width
            text: dialog.grid.infoTitle
            color: "white"
            font.pixelSize: 19
            font.bold: true
            wrapMode: Text.WordWrap
        }
        Label {
            width: parent.width
            text: dialog.grid.infoWhen + " • " + dialog.grid.infoChannel
            color: Theme.secondaryText
            wrapMode: Text.WordWrap
        }
    }
    actions: []
}
