import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The series chooser's narrow form, the dialog's content item: the series
// name, a row of season chips and the selected season's episodes below.
// Left/Right choose the season; Down, Enter or Return move into the
// episodes, Up at the top goes back to the chips. It takes no height while
// the dialog has the wide form.
Item {
    id: form
    property SeriesChooser chooser: null
    property color accent: Theme.primary
    // The dialog has this form: only then it is shown and its list holds the episodes.
    property bool inUse: false
    property var seasons: []
    property var episodes: []
    property int selected: -1
    readonly property alias seasonView: seasonChips
    readonly property alias episodeView: narrowEpisodes
    signal episodesFocusRequested()
    signal playRequested(int rowIndex)
    implicitHeight: inUse ? narrow.implicitHeight + 32 : 0

    Column {
        id: narrow
        visible: form.inUse
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 10
        Row {
            spacing: 10
            width: parent.width
            Icon { name: "tv"; size: 26; color: form.accent; anchors.verticalCenter: parent.verticalCenter }
            Label {
                width: parent.width - 36
                text: form.chooser ? form.chooser.seriesName : ""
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
            model: form.seasons
            currentIndex: form.selected
            keyNavigationEnabled: false
            delegate: Rectangle {
                id: chip
                required property int index
                required property string modelData
                readonly property bool chosen: index === form.selected
                objectName: "seasonChip_" + index
                width: chipLabel.implicitWidth + 28
                height: 36
                radius: 18
                color: chosen ? form.accent : "#2A2A2A"
                border.width: chosen && seasonChips.activeFocus ? 2 : 0
                border.color: "white"
                Label {
                    id: chipLabel
                    anchors.centerIn: parent
                    text: "Temp. " + chip.modelData
                    color: chip.chosen ? "white" : Theme.secondaryText
                }
                TapHandler { onTapped: form.chooser.selectSeason(chip.index) }
            }
            Keys.onLeftPressed: if (form.selected > 0) form.chooser.selectSeason(form.selected - 1)
            Keys.onRightPressed: if (form.selected < count - 1) form.chooser.selectSeason(form.selected + 1)
            Keys.onDownPressed: form.episodesFocusRequested()
            Keys.onReturnPressed: form.episodesFocusRequested()
            Keys.onEnterPressed: form.episodesFocusRequested()
        }
        Label { visible: form.selected >= 0; text: "Episódios:"; color: Theme.secondaryText }
        Item {
            visible: form.selected >= 0
            width: parent.width
            height: form.episodes.length === 0 ? 60 : Math.min(300, narrowEpisodes.contentHeight)
            Label {
                visible: form.episodes.length === 0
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
                model: form.inUse ? form.episodes : []
                delegate: EpisodeRow {
                    accent: form.accent
                    onPlayRequested: rowIndex => form.playRequested(rowIndex)
                }
                keyNavigationEnabled: true
                Keys.onReturnPressed: form.playRequested(currentIndex)
                Keys.onEnterPressed: form.playRequested(currentIndex)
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
