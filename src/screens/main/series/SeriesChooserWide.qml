import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The series chooser's wide form: the series name on the accent colour, a
// column of seasons at the left and the selected season's episodes beside it.
// Up/Down choose the season; Right, Enter or Return move into the episodes,
// Left goes back to the seasons.
Item {
    id: form
    property SeriesChooser chooser: null
    property color accent: Theme.primary
    // The dialog has this form: only then its list holds the episodes.
    property bool inUse: false
    property var seasons: []
    property var episodes: []
    property int selected: -1
    property string selectedSeasonName: ""
    readonly property alias seasonView: seasonColumn
    readonly property alias episodeView: wideEpisodes
    signal episodesFocusRequested()
    signal playRequested(int rowIndex)
    visible: inUse

    Rectangle {
        id: wideHeader
        width: parent.width
        height: 56
        color: form.accent
        radius: 12
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 12; color: form.accent }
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
            model: form.seasons
            currentIndex: form.selected
            keyNavigationEnabled: false
            delegate: Rectangle {
                id: seasonRow
                required property int index
                required property string modelData
                readonly property bool chosen: index === form.selected
                objectName: "seasonRow_" + index
                width: ListView.view.width
                height: 44
                color: chosen ? Qt.rgba(form.accent.r, form.accent.g, form.accent.b, 0.3) : "transparent"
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
                TapHandler { onTapped: form.chooser.selectSeason(seasonRow.index) }
            }
            Keys.onUpPressed: if (form.selected > 0) form.chooser.selectSeason(form.selected - 1)
            Keys.onDownPressed: if (form.selected < count - 1) form.chooser.selectSeason(form.selected + 1)
            Keys.onRightPressed: form.episodesFocusRequested()
            Keys.onReturnPressed: form.episodesFocusRequested()
            Keys.onEnterPressed: form.episodesFocusRequested()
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
            text: form.selected >= 0 ? "Episódios - Temp. " + form.selectedSeasonName : "Selecione uma temporada"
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
            model: form.inUse ? form.episodes : []
            delegate: EpisodeRow {
                accent: form.accent
                onPlayRequested: rowIndex => form.playRequested(rowIndex)
            }
            highlightFollowsCurrentItem: true
            keyNavigationEnabled: true
            Keys.onReturnPressed: form.playRequested(currentIndex)
            Keys.onEnterPressed: form.playRequested(currentIndex)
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
