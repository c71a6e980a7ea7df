import QtQuick
import QtQuick.Controls
import Zelmora

// The guide's info band: the focused programme's title, day and times,
// channel, category and description, beside the preview of what plays.
Rectangle {
    id: band
    required property GuideGrid grid
    required property color accent
    // Whether the screen's player area is drawn in the preview.
    required property bool previewShown
    // Where it is drawn.
    readonly property Item previewSlot: preview
    objectName: "guideInfoBand"
    color: Theme.surface
    Item {
        id: preview
        objectName: "guidePreview"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height - 20
        width: visible ? height * 16 / 9 : 0
        visible: band.previewShown
    }
    Column {
        anchors.left: parent.left
        anchors.leftMargin: 18
        anchors.right: preview.left
        anchors.rightMargin: 18
        anchors.top: parent.top
        anchors.topMargin: 14
        spacing: 5
        Label {
            objectName: "guideInfoTitle"
            width: parent.width
            text: band.grid.infoTitle
            color: "white"
            font.pixelSize: 20
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Row {
            spacing: 10
            Rectangle {
                visible: band.grid.infoState === "now"
                width: liveText.implicitWidth + 12
                height: 20
                radius: 4
                color: Theme.error
                anchors.verticalCenter: parent.verticalCenter
                Label {
                    id: liveText
                    anchors.centerIn: parent
                    text: "AO VIVO"
                    color: "white"
                    font.pixelSize: 11
                    font.bold: true
                }
            }
            Label {
                objectName: "guideInfoWhen"
                text: band.grid.infoWhen
                color: Theme.secondaryText
                font.pixelSize: 14
            }
            Label {
                objectName: "guideInfoChannel"
                text: band.grid.infoChannel
                color: band.accent
                font.pixelSize: 14
                font.bold: true
            }
            Label {
                objectName: "guideInfoCategory"
                visible: text !== ""
                text: band.grid.infoCategory
                color: Theme.mutedText
                font.pixelSize: 14
            }
        }
        Label {
            objectName: "guideInfoDescription"
            width: parent.width
            text: band.grid.infoDescription
            color: Theme.secondaryText
            font.pixelSize: 13
            wrapMode: Text.WordWrap
            maximumLineCount: 4
            elide: Text.ElideRight
        }
    }
}
