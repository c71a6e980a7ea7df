import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// "Guia de Programação": the header (day, progress, refresh), the info band
// of the focused programme beside the preview of what plays, the group row,
// the time ruler and the grid with the line at now.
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
    readonly property Item previewSlot: preview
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

    Rectangle {
        id: header
        width: parent.width
        height: 52
        color: Theme.titleBar
        Label {
            id: titleLabel
            objectName: "guideTitle"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Guia de Programação"
            color: "white"
            font.pixelSize: 19
            font.bold: true
        }
        Label {
            id: dayLabel
            objectName: "guideDayLabel"
            anchors.left: titleLabel.right
            anchors.leftMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            text: view.grid.dayLabel
            color: view.accent
            font.pixelSize: 16
            font.bold: true
        }
        Row {
            id: statusRow
            anchors.left: dayLabel.right
            anchors.leftMargin: 24
            anchors.right: buttons.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            visible: view.grid.busy
            ProgressBar {
                objectName: "guideProgress"
                width: 160
                anchors.verticalCenter: parent.verticalCenter
                from: 0
                to: 1
                value: Math.max(0, view.grid.progressValue)
                indeterminate: view.grid.progressValue < 0
                Material.accent: view.accent
            }
            Label {
                objectName: "guideProgressText"
                width: statusRow.width - 170
                anchors.verticalCenter: parent.verticalCenter
                text: view.grid.progressText
                color: Theme.secondaryText
                font.pixelSize: 13
                elide: Text.ElideRight
            }
        }
        Row {
            anchors.left: dayLabel.right
            anchors.leftMargin: 24
            anchors.right: buttons.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            visible: !view.grid.busy && view.grid.errorText !== ""
            Icon { name: "error_outline"; size: 20; color: Theme.warning; anchors.verticalCenter: parent.verticalCenter }
            Label {
                objectName: "guideErrorText"
                width: Math.min(implicitWidth, parent.width - 30)
                anchors.verticalCenter: parent.verticalCenter
                text: view.grid.errorText
                color: Theme.warning
                font.pixelSize: 13
                elide: Text.ElideRight
            }
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Button {
                id: retryButton
                objectName: "guideRetryButton"
                visible: !view.grid.busy && view.grid.errorText !== ""
                text: "Tentar novamente"
                flat: true
                Material.foreground: Theme.warning
                onClicked: view.grid.refresh()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onDownPressed: groups.forceActiveFocus()
                Keys.onRightPressed: refreshButton.forceActiveFocus()
                Keys.onEscapePressed: view.focusGrid()
            }
            Button {
                id: refreshButton
                objectName: "guideRefreshButton"
                text: "Atualizar guia"
                flat: true
                enabled: !view.grid.busy
                Material.foreground: "white"
                onClicked: view.grid.refresh()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onDownPressed: groups.forceActiveFocus()
                Keys.onLeftPressed: if (retryButton.visible) retryButton.forceActiveFocus()
                Keys.onRightPressed: closeButton.forceActiveFocus()
                Keys.onEscapePressed: view.focusGrid()
            }
            ToolButton {
                id: closeButton
                objectName: "guideCloseButton"
                width: 40
                height: 40
                contentItem: Icon { name: "close"; size: 22; color: "white" }
                onClicked: view.closeRequested()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onDownPressed: groups.forceActiveFocus()
                Keys.onLeftPressed: refreshButton.forceActiveFocus()
                Keys.onEscapePressed: view.focusGrid()
                background: Rectangle {
                    radius: width / 2
                    color: closeButton.hovered ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
                    border.width: closeButton.activeFocus ? 2 : 0
                    border.color: "white"
                }
            }
        }
    }

    // The focused programme, and the channel playing in its preview.
    Rectangle {
        id: band
        objectName: "guideInfoBand"
        anchors.top: header.bottom
        width: parent.width
        height: Math.min(190, Math.max(120, view.height * 0.24))
        color: Theme.surface
        Item {
            id: preview
            objectName: "guidePreview"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height - 20
            width: visible ? height * 16 / 9 : 0
            visible: view.screenState.playback.active || view.screenState.playback.player !== null
        }
        Column {
            anchors.left: parent.left
            anchors.leftMargin: 18
            anchors.right: preview.left
            anchors.rightMargin: 18
            anchors.top: parent.top
            anchors.topMargin: 14
            spacing: 5
            Label {
                objectName: "guideInfoTitle"
                width: parent.width
                text: view.grid.infoTitle
                color: "white"
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Row {
                spacing: 10
                Rectangle {
                    visible: view.grid.infoState === "now"
                    width: liveText.implicitWidth + 12
                    height: 20
                    radius: 4
                    color: Theme.error
                    anchors.verticalCenter: parent.verticalCenter
                    Label {
                        id: liveText
                        anchors.centerIn: parent
                        text: "AO VIVO"
                        color: "white"
                        font.pixelSize: 11
                        font.bold: true
                    }
                }
                Label {
                    objectName: "guideInfoWhen"
                    text: view.grid.infoWhen
                    color: Theme.secondaryText
                    font.pixelSize: 14
                }
                Label {
                    objectName: "guideInfoChannel"
                    text: view.grid.infoChannel
                    color: view.accent
                    font.pixelSize: 14
                    font.bold: true
                }
                Label {
                    objectName: "guideInfoCategory"
                    visible: text !== ""
                    text: view.grid.infoCategory
                    color: Theme.mutedText
                    font.pixelSize: 14
                }
            }
            Label {
                objectName: "guideInfoDescription"
                width: parent.width
                text: view.grid.infoDescription
                color: Theme.secondaryText
                font.pixelSize: 13
                wrapMode: Text.WordWrap
                maximumLineCount: 4
                elide: Text.ElideRight
            }
        }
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
        Keys.onUpPressed: refreshButton.forceActiveFocus()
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
    Item {
        id: ruler
        objectName: "guideRuler"
        anchors.top: groups.bottom
        width: parent.width
        height: 30
        Rectangle { anchors.fill: parent; color: Theme.titleBar }
        Repeater {
            model: 5
            delegate: Item {
                required property int index
                readonly property double at: view.grid.viewStartMs + index * 1800000
                x: view.channelWidth + index * 1800000 * view.pxPerMs
                width: 1800000 * view.pxPerMs
                height: ruler.height
                Rectangle { width: 1; height: parent.height; color: Theme.outline }
                Label {
                    objectName: "guideRulerMark_" + parent.index
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: Qt.formatTime(new Date(parent.at), "HH:mm")
                    color: Theme.secondaryText
                    font.pixelSize: 12
                }
            }
        }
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
