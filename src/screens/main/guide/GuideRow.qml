import QtQuick
import QtQuick.Controls
import Zelmora

// One channel of the guide: its number, logo and name, then its programmes
// placed by time (the row's programmes span a few hours around the view; the
// ones outside it are clipped). A click focuses, a double click acts. The
// list reuses rows: a row given another channel keeps its cells' items, which
// take the new channel's programmes.
Item {
    id: channelRow
    required property int index
    required property string number
    required property string name
    required property string logo
    required property bool loading
    required property GuideGrid grid
    required property real channelWidth
    required property real pxPerMs
    required property color accent
    signal activated()

    readonly property bool focusedRow: grid.focusedRow === index
    objectName: "guideRow_" + index
    height: 56

    GuideCells {
        id: cells
        channels: channelRow.grid.channels
        row: channelRow.index
    }
    ListView.onReused: cells.reread()

    Rectangle {
        id: channelCell
        objectName: "guideChannel_" + channelRow.index
        width: channelRow.channelWidth
        height: channelRow.height - 2
        color: channelRow.focusedRow ? Theme.surfaceFocus : Theme.surface
        Rectangle {
            visible: channelRow.focusedRow
            width: 4
            height: parent.height
            color: channelRow.accent
        }
        Label {
            id: numberLabel
            x: 10
            width: 40
            anchors.verticalCenter: parent.verticalCenter
            text: channelRow.number
            color: Theme.secondaryText
            font.pixelSize: 13
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
        }
        Image {
            id: logoImage
            x: numberLabel.x + numberLabel.width + 8
            width: 40
            height: 30
            anchors.verticalCenter: parent.verticalCenter
            source: channelRow.logo
            sourceSize.width: 80
            sourceSize.height: 60
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: true
        }
        Label {
            objectName: "guideChannelName_" + channelRow.index
            anchors.left: logoImage.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: channelRow.name
            color: "white"
            font.pixelSize: 14
            font.bold: channelRow.focusedRow
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Item {
        id: strip
        x: channelRow.channelWidth
        width: channelRow.width - channelRow.channelWidth
        height: channelRow.height - 2
        clip: true

        // A click focuses the programme under it (the cells take no mouse:
        // one area per row, not per cell), or the row at that time.
        MouseArea {
            objectName: "guideStrip_" + channelRow.index
            anchors.fill: parent
            onClicked: mouse => channelRow.grid.focusAt(channelRow.index, channelRow.grid.viewStartMs + mouse.x / channelRow.pxPerMs)
            onDoubleClicked: channelRow.activated()
        }

        Label {
            objectName: "guideRowEmpty_" + channelRow.index
            visible: cells.count === 0
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            text: channelRow.loading ? "Carregando..." : "Sem informação de programação"
            color: Theme.mutedText
            font.pixelSize: 13
        }

        Repeater {
            model: cells
            delegate: Rectangle {
                id: cell
                required property real programmeId
                required property real startMs
                required property real stopMs
                required property string title
                required property string times
                required property string genreColor
                required property bool catchup
                readonly property bool focusedCell: channelRow.focusedRow && channelRow.grid.focusedId === programmeId
                readonly property bool past: stopMs <= channelRow.grid.nowMs
                readonly property bool onAir: startMs <= channelRow.grid.nowMs && channelRow.grid.nowMs < stopMs
                readonly property real cellX: (startMs - channelRow.grid.viewStartMs) * channelRow.pxPerMs
                objectName: "guideCell_" + channelRow.index + "_" + programmeId
                x: cellX
                width: Math.max(2, (stopMs - startMs) * channelRow.pxPerMs - 2)
                height: strip.height
                visible: cellX + width > 0 && cellX < strip.width
                radius: 3
                // On air stands out; what comes later is quieter, what is past dimmed.
                color: focusedCell ? channelRow.accent
                     : genreColor !== "" ? Qt.darker(genreColor, onAir ? 1.35 : 2.6)
                     : onAir ? "#3A4A60"
                     : Theme.surfaceRaised
                opacity: past && !focusedCell ? 0.55 : 1
                border.width: focusedCell ? 2 : onAir ? 1 : 0
                border.color: focusedCell ? "white" : "#5C7DA8"

                // A genre's colour along the cell's bottom.
                Rectangle {
                    visible: cell.genreColor !== ""
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 3
                    radius: 1
                    color: cell.genreColor
                }
                // A programme the channel's archive plays (catch-up): a glyph,
                // light for hundreds of cells.
                Text {
                    objectName: "guideCatchupIcon_" + channelRow.index + "_" + cell.programmeId
                    visible: cell.catchup && cell.width > 30
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.topMargin: 1
                    anchors.rightMargin: 4
                    text: "↺"
                    font.pixelSize: 13
                    font.bold: true
                    color: cell.focusedCell ? "white" : Theme.secondaryText
                }
                // The title stays in sight while the programme started before the view.
                // A cell out of view lays out no text: most of a row's span is.
                // Plain texts placed by hand: a row has dozens of cells to make.
                Text {
                    id: titleText
                    readonly property bool withTimes: timesText.visible
                    x: Math.max(8, -cell.cellX + 8)
                    y: (cell.height - (withTimes ? height + 2 + timesText.height : height)) / 2
                    width: cell.width - x - (cell.catchup ? 20 : 6)
                    visible: width > 14
                    text: cell.visible ? cell.title : ""
                    color: "white"
                    font.pixelSize: 13
                    font.bold: cell.onAir || cell.focusedCell
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    id: timesText
                    x: titleText.x
                    y: titleText.y + titleText.height + 2
                    width: titleText.width
                    visible: titleText.visible && width > 84
                    text: cell.visible && visible ? cell.times : ""
                    color: cell.focusedCell ? "white" : Theme.secondaryText
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }
            }
        }
    }
}
