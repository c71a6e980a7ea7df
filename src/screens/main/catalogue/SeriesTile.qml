import QtQuick
import Zelmora

// A series: its cover (or the tv icon on grey), name, "Série" line in the
// accent colour, the heart and an arrow to its episodes.
TileCard {
    id: tile
    required property PlayerScreenState screenState
    property string image: ""
    property bool favorite: false

    accent: screenState.browser.providerColor
    subtitleColor: accent
    subtitleBold: true
    onClicked: screenState.activateAt(row)

    leading: ItemImage {
        objectName: "tileImage_" + tile.row
        anchors.fill: parent
        source: tile.image
        standByIcon: "tv"
    }
    FavoriteButton {
        objectName: "favoriteButton_" + tile.row
        anchors.verticalCenter: parent.verticalCenter
        favorite: tile.favorite
        onClicked: tile.screenState.toggleFavoriteAt(tile.row)
    }
    Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: "arrow_forward_ios"
        size: 18
        color: tile.accent
    }
}
