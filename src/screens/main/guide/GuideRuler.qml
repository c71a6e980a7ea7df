import QtQuick
import QtQuick.Controls
import Zelmora

// Half-hour marks over the guide's grid, from the view's start.
Item {
    id: ruler
    required property GuideGrid grid
    required property real channelWidth
    required property real pxPerMs
    objectName: "guideRuler"
    height: 30
    Rectangle { anchors.fill: parent; color: Theme.titleBar }
    Repeater {
        model: 5
        delegate: Item {
            required property int index
            readonly property double at: ruler.grid.viewStartMs + index * 1800000
            x: ruler.channelWidth + index * 1800000 * ruler.pxPerMs
            width: 1800000 * ruler.pxPerMs
            height: ruler.height
            Rectangle { width: 1; height: parent.height; color: Theme.outline }
            Label {
                objectName: "guideRulerMark_" + parent.index
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                text: Qt.formatTime(new Date(parent.at), "HH:mm")
                color: Theme.secondaryText
                font.pixelSize: 12
            }
        }
    }
}
