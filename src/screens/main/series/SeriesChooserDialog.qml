import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelmora

// The episode chooser of a series: seasons, then the selected season's
// episodes. Its form (a wide dialog with a season column, SeriesChooserWide,
// or a narrow one with season chips, SeriesChooserNarrow) is fixed when it
// opens. It closes with an episode, or without one by Esc or a tap outside.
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
            wide.seasonView.forceActiveFocus()
        else
            narrow.seasonView.forceActiveFocus()
    }
    function episodesFocus() {
        const view = wideForm ? wide.episodeView : narrow.episodeView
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

    // ---- wide form
    SeriesChooserWide {
        id: wide
        anchors.fill: parent
        inUse: dialog.wideForm
        chooser: dialog.chooser
        accent: dialog.accent
        seasons: dialog.seasons
        episodes: dialog.episodes
        selected: dialog.selected
        selectedSeasonName: dialog.selectedSeasonName
        onEpisodesFocusRequested: dialog.episodesFocus()
        onPlayRequested: rowIndex => dialog.play(rowIndex)
    }

    // ---- narrow form
    contentItem: SeriesChooserNarrow {
        id: narrow
        inUse: !dialog.wideForm
        chooser: dialog.chooser
        accent: dialog.accent
        seasons: dialog.seasons
        episodes: dialog.episodes
        selected: dialog.selected
        onEpisodesFocusRequested: dialog.episodesFocus()
        onPlayRequested: rowIndex => dialog.play(rowIndex)
    }
}
