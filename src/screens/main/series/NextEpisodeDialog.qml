import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelmora

// "Próximo Episódio": offered near the end of an episode. A tap outside does
// not close it; Esc answers "Continuar Atual".
Dialog {
    id: dialog
    objectName: "nextEpisodeDialog"
    property color accent: Theme.primary
    property string seriesName: ""
    property string nextTitle: ""
    signal answered(bool playNext)
    property bool done: false

    function ask(series, next) {
        seriesName = series
        nextTitle = next
        done = false
        open()
    }
    // Closes without an answer.
    function withdraw() {
        done = true
        close()
    }
    function answer(playNext) {
        done = true
        close()
        answered(playNext)
    }

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width - 48 : 460, 460)
    Material.theme: Material.Dark
    background: Rectangle { color: Theme.surface; radius: 12 }
    onOpened: nextButton.forceActiveFocus()
    onClosed: if (!done) { done = true; answered(false) }

    header: RowLayout {
        spacing: 10
        Item { width: 14 }
        Icon { name: "play_arrow"; size: 28; color: dialog.accent; Layout.topMargin: 18 }
        Label {
            text: "Próximo Episódio"
            color: "white"
            font.pixelSize: 19
            font.bold: true
            Layout.topMargin: 18
            Layout.fillWidth: true
        }
    }
    Column {
        width: dialog.availableWidth
        spacing: 10
        Label {
            objectName: "nextEpisodeSeries"
            width: parent.width
            text: dialog.seriesName
            color: "white"
            font.bold: true
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "nextEpisodeTitle"
            width: parent.width
            text: "Próximo: " + dialog.nextTitle
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        Label {
            width: parent.width
            text: "Deseja reproduzir o próximo episódio automaticamente?"
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AppButton {
            objectName: "stayOnEpisodeButton"
            text: "Continuar Atual"
            outlined: true
            textColor: Theme.secondaryText
            onClicked: dialog.answer(false)
            Layout.bottomMargin: 12
        }
        AppButton {
            id: nextButton
            objectName: "playNextEpisodeButton"
            text: "Próximo Episódio"
            fillColor: dialog.accent
            textColor: "white"
            onClicked: dialog.answer(true)
            Layout.bottomMargin: 12
            Layout.rightMargin: 12
        }
    }
}
