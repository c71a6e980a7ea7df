import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// "Guia de Programação": the header (GuideHeader: day, progress, refresh),
// the info band of the focused programme beside the preview of what plays
// (GuideInfoBand), the group row, the time ruler (GuideRuler) and the grid of
// channel rows (GuideRow) with the line at now.
//
// Keys in the grid: Up/Down a channel, Left/Right a programme, Page Up/Down a
// page, Ctrl+Left/Right a day, Home now, Enter acts, Esc or Backspace closes.
// Up from the first channel reaches the groups, Up again the header's buttons.
FocusScope {
    id: view
    objectName: "guideView"
    required property PlayerScreenState screenState
    readonly property GuideGrid grid: screenState.guideGrid
    property color accent: Theme.primary
    // Where the screen's player area is drawn while the guide is open.
    readonly property Item previewSlot: band.previewSlot
    readonly property real channelWidth: Math.min(240, Math.max(150, width * 0.18))
    readonly property real pxPerMs: Math.max(1, list.width - channelWidth) / grid.spanMs
    readonly property int rowHeight: 56
    signal closeRequested()

    // Enter on a programme that is not on air: the screen shows its details.
    signal detailsRequested()
    function act() {
        const result = view.grid.activate()
        if (result === "details")
            view.detailsRequested()
        else if (result === "choose")
            startChoice.show()
    }
    // Enter on the programme on air of a channel with an archive.
    GuideStartDialog {
        id: startChoice
        grid: view.grid
        accent: view.accent
        onClosed: if (view.grid.opened) view.focusGrid()
    }
    function focusGrid() { gridArea.forceActiveFocus() }

    Rectangle { anchors.fill: parent; color: Theme.background }

    // A click anywhere in the view that no control takes keeps the keys here.
    MouseArea {
        objectName: "guideBackground"
        anchors.fill: parent
        onClicked: view.focusGrid()
    }

    GuideHeader {
        id: header
        width: parent.width
        grid: view.grid
        accent: view.accent
        onCloseRequested: view.closeRequested()
        onToGroups: groups.forceActiveFocus()
        onToGrid: view.focusGrid()
    }

    // The focused programme, and the channel playing in its preview.
    GuideInfoBand {
        id: band
        anchors.top: header.bottom
        width: parent.width
        height: Math.min(190, Math.max(120, view.height * 0.24))
        grid: view.grid
        accent: view.accent
        previewShown: view.screenState.playback.active || view.screenState.playback.player !== null
    }

    // The live tab's categories.
    ListView {
        id: groups
        objectName: "guideGroups"
        anchors.top: band.bottom
        width: parent.width
        height: 44
        orientation: ListView.Horizontal
        spacing: 6
        leftMargin: 12
        rightMargin: 12
        clip: true
        model: view.grid.groups
        currentIndex: view.grid.groupIndex
        highlightFollowsCurrentItem: false
        onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
        Keys.onLeftPressed: view.grid.selectGroup(Math.max(0, view.grid.groupIndex - 1))
        Keys.onRightPressed: view.grid.selectGroup(Math.min(count - 1, view.grid.groupIndex + 1))
        Keys.onDownPressed: view.focusGrid()
        Keys.onReturnPressed: view.focusGrid()
        Keys.onEnterPressed: view.focusGrid()
        Keys.onUpPressed: header.focusButtons()
        delegate: Rectangle {
            id: chip
            required property int index
            required property string modelData
            readonly property bool chosen: index === view.grid.groupIndex
            objectName: "guideGroup_" + index
            y: 6
            height: 32
            width: chipLabel.implicitWidth + 24
            radius: 16
            color: chosen ? view.accent : Theme.surfaceRaised
            border.width: chosen && groups.activeFocus ? 2 : 0
            border.color: "white"
            Label {
                id: chipLabel
                anchors.centerIn: parent
                text: chip.modelData
                color: "white"
                font.pixelSize: 13
                font.bold: chip.chosen
            }
            MouseArea {
                objectName: "guideGroupArea_" + chip.index
                anchors.fill: parent
                onClicked: {
                    view.grid.selectGroup(chip.index)
                    view.focusGrid()
                }
            }
        }
    }

    // Half-hour marks over the grid.
    GuideRuler {
        id: ruler
        anchors.top: groups.bottom
        width: parent.width
        grid: view.grid
        channelWidth: view.channelWidth
        pxPerMs: view.pxPerMs
    }

    FocusScope {
        id: gridArea
        objectName: "guideGridArea"
        anchors.top: ruler.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        focus: true

        Keys.onPressed: function(event) {
            const g = view.grid
            const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
            switch (event.key) {
            case Qt.Key_Up:
                if (g.focusedRow <= 0)
                    groups.forceActiveFocus()
                else
                    g.moveChannel(-1)
                break
            case Qt.Key_Down: g.moveChannel(1); break
            case Qt.Key_Left: ctrl ? g.moveDay(-1) : g.moveProgramme(-1); break
            case Qt.Key_Right: ctrl ? g.moveDay(1) : g.moveProgramme(1); break
            case Qt.Key_PageUp: case Qt.Key_ChannelUp: g.movePage(-1); break
            case Qt.Key_PageDown: case Qt.Key_ChannelDown: g.movePage(1); break
            case Qt.Key_Home: g.goNow(); break
            case Qt.Key_Return: case Qt.Key_Enter: case Qt.Key_Space: view.act(); break
            default: return
            }
            event.accepted = true
        }

        ListView {
            id: list
            objectName: "guideGrid"
            anchors.fill: parent
            clip: true
            model: view.grid.channels
            // Rows are reused (a row that comes into view takes the items of
            // one that left), so none is kept beyond the view: every row kept
            // is one more whose cells a move of the view through time updates.
            cacheBuffer: 0
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            delegate: GuideRow {
                width: list.width
                height: view.rowHeight
                grid: view.grid
                channelWidth: view.channelWidth
                pxPerMs: view.pxPerMs
                accent: view.accent
                onActivated: view.act()
            }
            ScrollBar.vertical: ThinScrollBar {}

            // Shift and the wheel move through time.
            WheelHandler {
                acceptedModifiers: Qt.ShiftModifier
                onWheel: event => {
                    const d = event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x
                    view.grid.scrollTime(d > 0 ? -1 : 1)
                }
            }
        }
        Label {
            objectName: "guideEmpty"
            anchors.centerIn: parent
            visible: list.count === 0
            text: "Nenhum canal ao vivo"
            color: Theme.mutedText
            font.pixelSize: 15
        }
    }

    // The line at now, across the ruler and the grid.
    Rectangle {
        objectName: "guideNowLine"
        readonly property real at: (view.grid.nowMs - view.grid.viewStartMs) * view.pxPerMs
        x: view.channelWidth + at - 1
        y: ruler.y
        width: 2
        height: view.height - ruler.y
        color: "#FF1744"
        visible: at >= 0 && at <= list.width - view.channelWidth
    }

    Binding {
        target: view.grid
        property: "pageRows"
        value: Math.max(1, Math.floor(list.height / view.rowHeight) - 1)
    }
    Connections {
        target: view.grid
        function onFocusChanged() {
            if (view.grid.focusedRow >= 0)
                list.positionViewAtIndex(view.grid.focusedRow, ListView.Contain)
        }
    }

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || event.key === Qt.Key_Backspace) {
            view.closeRequested()
            event.accepted = true
        }
    }

    Component.onCompleted: {
        if (view.grid.focusedRow >= 0)
            list.positionViewAtIndex(view.grid.focusedRow, ListView.Center)
        view.focusGrid()
    }
}
