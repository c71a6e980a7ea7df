import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelmora

// The episode chooser of a series: seasons, then the selected season's
// episodes. Its form (a wide dialog with a season column, or a narrow one
// with season chips) is fixed when it opens. It closes with an episode, or
// without one by Esc or a tap outside.
//
// Keyboard: the seasons take the arrows first (Up/Down in the column,
// Left/Right on the chips); Right or Down moves into the episodes, Enter
// plays the focused episode, Left or Up at the top goes back to the seasons.
Dialog {
    id: dialog
    objectName: "seriesChooser"
    property SeriesChooser chooser: null
    property color accent: Theme.primary
    property bool wideForm: true
    // Decided by the screen when the chooser opens.
    property bool screenLandscape: true

    readonly property var episodes: chooser ? chooser.episodes : []
    readonly property var seasons: chooser ? chooser.seasons : []
    readonly property int selected: chooser ? chooser.selectedSeason : -1
    readonly property string selectedSeasonName: selected >= 0 && selected < seasons.length ? seasons[selected] : ""

    Connections {
        target: dialog.chooser
        function onOpenChanged() {
            if (dialog.chooser.open) {
                dialog.wideForm = dialog.screenLandscape
                dialog.open()
            } else if (dialog.visible) {
                dialog.close()
            }
        }
    }

    modal: true
    focus: true
    padding: 0
    topPadding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: parent ? (wideForm ? parent.width * 0.9 : Math.min(parent.width - 32, 520)) : 600
    height: parent ? (wideForm ? parent.height * 0.8 : Math.min(parent.height - 48, implicitHeight)) : 400
    Material.theme: Material.Dark
    background: Rectangle { color: Theme.surface; radius: 12; clip: true }

    onOpened: seasonsFocus()
    onAboutToHide: if (chooser && chooser.open) chooser.close()

    function seasonsFocus() {
        if (wideForm)
            seasonColumn.forceActiveFocus()
        else
            seasonChips.forceActiveFocus()
    }
    function episodesFocus() {
        const view = wideForm ? wideEpisodes : narrowEpisodes
        if (view.count > 0) {
            if (view.currentIndex < 0)
                view.currentIndex = 0
            view.forceActiveFocus()
        }
    }
    function play(row) {
        if (chooser)
            chooser.choose(row)
    }

    // One row of an episode: icon, title and plot, running time at the right.
    component EpisodeRow: Rectangle {
        id: row
        required property int index
        required property var modelData
        property bool current: ListView.isCurrentItem && ListView.view.activeFocus
        objectName: "episodeRow_" + index
        width: ListView.view.width
        height: Math.max(52, texts.implicitHeight + 16)
        radius: 8
        color: current ? Theme.surfaceFocus : hover.hovered ? "#2C2C2C" : "#222222"
        border.width: current ? 2 : 0
        border.color: "white"
        Icon {
            id: icon
            name: "play_circle"
            size: 26
            color: dialog.accent
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            id: texts
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.right: minutes.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label {
                width: parent.width
                text: row.modelData.title
                color: "white"
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            Label {
                width: parent.width
                visible: row.modelData.plot !== ""
                text: row.modelData.plot
                color: Theme.mutedText
                font.pixelSize: 12
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
        }
        Label {
            id: minutes
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.modelData.duration !== "" ? row.modelData.duration + "min" : ""
            color: Theme.mutedText
            font.pixelSize: 12
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: dialog.play(row.index) }
    }

    // ---- wide form
    Item {
        visible: dialog.wideForm
        anchors.fill: parent
        Rectangle {
            id: wideHeader
            width: parent.width
            height: 56
            color: dialog.accent
            radius: 12
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 12; color: dialog.accent }
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Icon { name: "tv"; size: 26; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    objectName: "chooserSeriesName"
                    width: parent.width - 40
                    text: dialog.chooser ? dialog.chooser.seriesName : ""
                    color: "white"
                    font.pixelSize: 18
                    font.bold: true
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        Column {
            id: seasonSide
            anchors.top: wideHeader.bottom
            anchors.bottom: wideFooter.top
            anchors.left: parent.left
            width: 150
            Label {
                text: "Temporadas"
                color: "white"
                font.bold: true
                padding: 12
            }
            ListView {
                id: seasonColumn
                objectName: "seasonColumn"
                width: parent.width
                height: seasonSide.height - 44
                clip: true
                model: dialog.seasons
                currentIndex: dialog.selected
                keyNavigationEnabled: false
                delegate: Rectangle {
                    id: seasonRow
                    required property int index
                    required property string modelData
                    readonly property bool chosen: index === dialog.selected
                    objectName: "seasonRow_" + index
                    width: ListView.view.width
                    height: 44
                    color: chosen ? Qt.rgba(dialog.accent.r, dialog.accent.g, dialog.accent.b, 0.3) : "transparent"
                    border.width: chosen && seasonColumn.activeFocus ? 2 : 0
                    border.color: "white"
                    Label {
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Temp. " + seasonRow.modelData
                        color: seasonRow.chosen ? "white" : Theme.secondaryText
                        font.bold: seasonRow.chosen
                    }
                    TapHandler { onTapped: dialog.chooser.selectSeason(seasonRow.index) }
                }
                Keys.onUpPressed: if (dialog.selected > 0) dialog.chooser.selectSeason(dialog.selected - 1)
                Keys.onDownPressed: if (dialog.selected < count - 1) dialog.chooser.selectSeason(dialog.selected + 1)
                Keys.onRightPressed: dialog.episodesFocus()
                Keys.onReturnPressed: dialog.episodesFocus()
                Keys.onEnterPressed: dialog.episodesFocus()
            }
        }
        Rectangle {
            anchors.top: wideHeader.bottom
            anchors.bottom: wideFooter.top
            anchors.left: seasonSide.right
            width: 1
            color: Theme.outline
        }
        Column {
            anchors.top: wideHeader.bottom
            anchors.bottom: wideFooter.top
            anchors.left: seasonSide.right
            anchors.leftMargin: 1
            anchors.right: parent.right
            Label {
                objectName: "episodesHeading"
                text: dialog.selected >= 0 ? "Episódios - Temp. " + dialog.selectedSeasonName : "Selecione uma temporada"
                color: "white"
                font.bold: true
                padding: 12
            }
            ListView {
                id: wideEpisodes
                objectName: "episodeList"
                x: 12
                width: parent.width - 24
                height: parent.height - 44
                clip: true
                spacing: 6
                model: dialog.wideForm ? dialog.episodes : []
                delegate: EpisodeRow {}
                highlightFollowsCurrentItem: true
                keyNavigationEnabled: true
                Keys.onReturnPressed: dialog.play(currentIndex)
                Keys.onEnterPressed: dialog.play(currentIndex)
                Keys.onLeftPressed: seasonColumn.forceActiveFocus()
                ScrollBar.vertical: ScrollBar {}
            }
        }
        Rectangle {
            id: wideFooter
            anchors.bottom: parent.bottom
            width: parent.width
            height: 16
            color: "transparent"
        }
    }

    // ---- narrow form
    contentItem: Item {
        implicitHeight: dialog.wideForm ? 0 : narrow.implicitHeight + 32
        Column {
            id: narrow
            visible: !dialog.wideForm
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10
            Row {
                spacing: 10
                width: parent.width
                Icon { name: "tv"; size: 26; color: dialog.accent; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    width: parent.width - 36
                    text: dialog.chooser ? dialog.chooser.seriesName : ""
                    color: "white"
                    font.pixelSize: 18
                    font.bold: true
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Label { text: "Temporada:"; color: Theme.secondaryText }
            ListView {
                id: seasonChips
                objectName: "seasonChips"
                width: parent.width
                height: 40
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: dialog.seasons
                currentIndex: dialog.selected
                keyNavigationEnabled: false
                delegate: Rectangle {
                    id: chip
                    required property int index
                    required property string modelData
                    readonly property bool chosen: index === dialog.selected
                    objectName: "seasonChip_" + index
                    width: chipLabel.implicitWidth + 28
                    height: 36
                    radius: 18
                    color: chosen ? dialog.accent : "#2A2A2A"
                    border.width: chosen && seasonChips.activeFocus ? 2 : 0
                    border.color: "white"
                    Label {
                        id: chipLabel
                        anchors.centerIn: parent
                        text: "Temp. " + chip.modelData
                        color: chip.chosen ? "white" : Theme.secondaryText
                    }
                    TapHandler { onTapped: dialog.chooser.selectSeason(chip.index) }
                }
                Keys.onLeftPressed: if (dialog.selected > 0) dialog.chooser.selectSeason(dialog.selected - 1)
                Keys.onRightPressed: if (dialog.selected < count - 1) dialog.chooser.selectSeason(dialog.selected + 1)
                Keys.onDownPressed: dialog.episodesFocus()
                Keys.onReturnPressed: dialog.episodesFocus()
                Keys.onEnterPressed: dialog.episodesFocus()
            }
            Label { visible: dialog.selected >= 0; text: "Episódios:"; color: Theme.secondaryText }
            Item {
                visible: dialog.selected >= 0
                width: parent.width
                height: dialog.episodes.length === 0 ? 60 : Math.min(300, narrowEpisodes.contentHeight)
                Label {
                    visible: dialog.episodes.length === 0
                    anchors.centerIn: parent
                    text: "Nenhum episódio disponível"
                    color: Theme.mutedText
                }
                ListView {
                    id: narrowEpisodes
                    objectName: "episodeCards"
                    anchors.fill: parent
                    clip: true
                    spacing: 6
                    model: dialog.wideForm ? [] : dialog.episodes
                    delegate: EpisodeRow {}
                    keyNavigationEnabled: true
                    Keys.onReturnPressed: dialog.play(currentIndex)
                    Keys.onEnterPressed: dialog.play(currentIndex)
                    Keys.onUpPressed: {
                        if (currentIndex <= 0)
                            seasonChips.forceActiveFocus()
                        else
                            decrementCurrentIndex()
                    }
                    ScrollBar.vertical: ScrollBar {}
                }
            }
        }
    }
}
