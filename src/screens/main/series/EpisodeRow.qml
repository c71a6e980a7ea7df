import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// One row of an episode in the series chooser, the delegate of both forms'
// episode lists: icon, title and plot, running time at the right. A tap
// asks for the episode to play.
Rectangle {
    id: row
    required property int index
    required property var modelData
    property color accent: Theme.primary
    property bool current: ListView.isCurrentItem && ListView.view.activeFocus
    signal playRequested(int rowIndex)
    objectName: "episodeRow_" + index
    width: ListView.view.width
    height: Math.max(52, texts.implicitHeight + 16)
    radius: 8
    color: current ? Theme.surfaceFocus : hover.hovered ? "#2C2C2C" : "#222222"
    border.width: current ? 2 : 0
    border.color: "white"
    Icon {
        id: icon
        name: "play_circle"
        size: 26
        color: row.accent
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
    }
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: minutes.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Label {
            width: parent.width
            text: row.modelData.title
            color: "white"
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        Label {
            width: parent.width
            visible: row.modelData.plot !== ""
            text: row.modelData.plot
            color: Theme.mutedText
            font.pixelSize: 12
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
    }
    Label {
        id: minutes
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.modelData.duration !== "" ? row.modelData.duration + "min" : ""
        color: Theme.mutedText
        font.pixelSize: 12
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: row.playRequested(row.index) }
}
