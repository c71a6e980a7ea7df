import QtQuick
import QtQuick.Controls
import Zelmora

// The card every tile is drawn on: a picture box, the title over one line of
// subtitle, and the trailing buttons and icons. Tapping it (outside its own
// buttons) activates the item.
AbstractButton {
    id: card
    property int row: -1
    property bool dense: false
    property bool current: false // the keyboard is on this tile
    property color accent: Theme.primary
    property string title: ""
    property string subtitle: ""
    property color subtitleColor: Theme.mutedText
    property bool subtitleBold: false
    property int number: 0 // a live channel's number, shown before its picture
    readonly property real imageSize: dense ? 48 : 64
    property alias leading: leadingSlot.data
    default property alias trailing: trailingRow.data

    objectName: "tile_" + row
    focusPolicy: Qt.NoFocus
    padding: dense ? 8 : 10
    rightPadding: dense ? 10 : 14

    background: Rectangle {
        radius: 10
        color: card.pressed ? Theme.surfaceFocus : card.current ? "#202020" : card.hovered ? "#1F1F1F" : Theme.surface
        border.width: card.current ? 2 : 1
        border.color: card.current ? card.accent : Qt.rgba(1, 1, 1, 0.04)
    }
    contentItem: Item {
        Label {
            id: numberLabel
            objectName: "tileNumber_" + card.row
            visible: card.number > 0
            width: visible ? (card.dense ? 40 : 48) : 0
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: card.number > 0 ? card.number : ""
            color: Theme.secondaryText
            font.pixelSize: card.dense ? 15 : 17
            font.bold: true
            horizontalAlignment: Text.AlignRight
            rightPadding: 8
            elide: Text.ElideLeft
        }
        Item {
            id: leadingSlot
            width: card.imageSize
            height: card.imageSize
            anchors.left: numberLabel.right
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            anchors.left: leadingSlot.right
            anchors.leftMargin: card.dense ? 10 : 14
            anchors.right: trailingRow.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: card.dense ? 2 : 4
            Label {
                objectName: "tileTitle_" + card.row
                width: parent.width
                text: card.title
                color: "white"
                font.pixelSize: card.dense ? 14 : 16
                font.bold: true
                wrapMode: card.dense ? Text.Wrap : Text.NoWrap
                maximumLineCount: card.dense ? 2 : 1
                elide: Text.ElideRight
            }
            Label {
                objectName: "tileSubtitle_" + card.row
                width: parent.width
                visible: text !== ""
                text: card.subtitle
                color: card.subtitleColor
                font.pixelSize: card.dense ? 12 : 13
                font.bold: card.subtitleBold
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
        Row {
            id: trailingRow
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
        }
    }
}
