import QtQuick
import QtQuick.Controls
import Zelmora

// One programme of the guide panel: the programme on air (tinted, with the
// live mark and the progress bar while it runs) or the next one (with its
// end time and description).
Rectangle {
    id: line
    property bool large: false
    property color accent: "white"
    property bool isCurrent: false
    property string start: ""
    property string end: ""
    property string title: ""
    property string description: ""
    property bool isNow: false
    property real progress: 0

    height: row.implicitHeight + (large ? 12 : 10)
    radius: 6
    color: isCurrent ? Qt.rgba(accent.r, accent.g, accent.b, 0.10) : "transparent"
    border.width: 1
    border.color: isCurrent ? Qt.rgba(accent.r, accent.g, accent.b, 0.20) : "transparent"

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 6
        anchors.rightMargin: 8
        spacing: line.large ? 8 : 6

        Column {
            id: times
            width: line.large ? 50 : 45
            anchors.verticalCenter: parent.verticalCenter
            Label {
                objectName: "programStart"
                text: line.start
                color: "white"
                font.pixelSize: line.large ? 13 : 12
                font.bold: line.isCurrent
            }
            Label {
                objectName: "programEnd"
                visible: !line.isCurrent && line.end !== ""
                text: line.end
                color: "#757575"
                font.pixelSize: line.large ? 11 : 10
            }
        }

        // The live mark.
        Rectangle {
            objectName: "guideLiveMark"
            visible: line.isCurrent && line.isNow
            width: 3
            height: texts.height
            radius: 1.5
            color: "#F44336"
            anchors.verticalCenter: parent.verticalCenter
        }

        Column {
            id: texts
            width: row.width - times.width - row.spacing - (line.isCurrent && line.isNow ? 3 + row.spacing : 0)
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Label {
                objectName: "programTitle"
                width: parent.width
                text: line.title
                color: "white"
                font.pixelSize: line.large ? 14 : 13
                font.bold: line.isCurrent
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Rectangle {
                objectName: "guideProgress"
                visible: line.isCurrent && line.isNow
                width: parent.width
                height: 3
                radius: 1.5
                color: "#424242"
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, line.progress))
                    height: parent.height
                    radius: parent.radius
                    color: line.accent
                }
            }
            Label {
                objectName: "programDescription"
                visible: !line.isCurrent && line.description !== ""
                width: parent.width
                text: line.description
                color: "#9E9E9E"
                font.pixelSize: line.large ? 12 : 11
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
