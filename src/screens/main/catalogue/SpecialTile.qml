import QtQuick
import Zelmora

// An entry of the favourites or continue-watching list: a tinted box (red for
// a favourite, purple for an episode, blue otherwise) with the stored picture
// or a heart or history icon, and the type icon. No heart button.
TileCard {
    id: tile
    required property PlayerScreenState screenState
    property string image: ""
    property string iconName: "play_arrow"
    property bool favorite: false
    property bool episode: false
    readonly property color kindColor: favorite ? Theme.heart : episode ? Theme.episode : Theme.history

    accent: screenState.browser.providerColor
    subtitleColor: episode ? Theme.episode : Theme.mutedText
    onClicked: screenState.activateAt(row)

    leading: ItemImage {
        objectName: "tileImage_" + tile.row
        anchors.fill: parent
        source: tile.image
        cover: true
        tint: Qt.rgba(tile.kindColor.r, tile.kindColor.g, tile.kindColor.b, 0.22)
        standByIcon: tile.favorite ? "favorite" : "history"
        standByColor: tile.favorite ? Theme.heart : Theme.history
    }
    Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: tile.iconName
        size: 22
        color: tile.accent
    }
}
