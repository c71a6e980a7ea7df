import QtQuick
import Zelmora

// A channel or a movie: its picture (or the stand-by icon), name, description,
// the heart, and the item's icon in the accent colour.
TileCard {
    id: tile
    required property PlayerScreenState screenState
    property string image: ""
    property string iconName: "play_arrow"
    property bool favorite: false

    accent: screenState.browser.providerColor
    onClicked: screenState.activateAt(row)

    leading: ItemImage {
        objectName: "tileImage_" + tile.row
        anchors.fill: parent
        source: tile.image
        standByIcon: tile.iconName
    }
    FavoriteButton {
        objectName: "favoriteButton_" + tile.row
        anchors.verticalCenter: parent.verticalCenter
        favorite: tile.favorite
        onClicked: tile.screenState.toggleFavoriteAt(tile.row)
    }
    Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: tile.iconName
        size: 22
        color: tile.accent
    }
}
