import QtQuick
import Zelmora

// The picture of an item in its box, loaded in the background. While it loads
// its place stays empty; without an address, or when it fails, the stand-by
// icon shows instead.
Item {
    id: root
    property string source: ""
    property string standByIcon: "play_arrow"
    property color standByColor: Theme.standByIcon
    property color standByBox: Theme.standBy
    property color tint: "transparent" // a box that is always there, under the picture
    property bool cover: false         // cover the box instead of fitting inside it
    property real iconSize: width * 0.5
    readonly property bool standingBy: source === "" || picture.status === Image.Error
    readonly property int pictureStatus: picture.status

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: root.standingBy && root.tint.a === 0 ? root.standByBox : root.tint
        visible: color.a > 0
    }
    Image {
        id: picture
        anchors.fill: parent
        anchors.margins: root.cover ? 0 : 2
        visible: status === Image.Ready
        asynchronous: true
        cache: true
        source: root.source
        sourceSize: Qt.size(Math.min(512, Math.ceil(root.width * 2)), Math.min(512, Math.ceil(root.height * 2)))
        fillMode: root.cover ? Image.PreserveAspectCrop : Image.PreserveAspectFit
        clip: root.cover
        smooth: true
    }
    Icon {
        anchors.centerIn: parent
        visible: root.standingBy
        name: root.standByIcon
        size: root.iconSize
        color: root.standByColor
    }
}
