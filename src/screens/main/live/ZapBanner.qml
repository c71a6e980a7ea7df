import QtQuick
import QtQuick.Controls
import Zelmora

// The channel banner while zapping: the channel's number in the list, its
// name, and what is on air and next when its guide is known. The state
// decides when it shows; it fades out here.
Rectangle {
    id: banner
    objectName: "zapBanner"
    required property PlayerScreenState screenState
    readonly property ZapInfo info: screenState.zapping.banner

    width: Math.min(parent ? parent.width - 24 : 420, 460)
    height: content.implicitHeight + 20
    radius: 10
    color: Qt.rgba(0, 0, 0, 0.82)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.12)
    opacity: info.shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: banner.info.shown ? 120 : 450 } }

    Row {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Rectangle {
            width: Math.max(46, number.implicitWidth + 16)
            height: 46
            radius: 8
            color: banner.screenState.browser.providerColor
            anchors.verticalCenter: parent.verticalCenter
            Label {
                id: number
                objectName: "zapBannerNumber"
                anchors.centerIn: parent
                text: banner.info.number
                color: "white"
                font.pixelSize: 20
                font.bold: true
            }
        }
        Column {
            width: parent.width - 46 - parent.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Label {
                objectName: "zapBannerName"
                width: parent.width
                text: banner.info.name
                color: "white"
                font.pixelSize: 17
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "zapBannerOnAir"
                visible: banner.info.onAirTitle !== ""
                width: parent.width
                text: "Agora: " + banner.info.onAirTitle
                color: Theme.secondaryText
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "zapBannerNext"
                visible: banner.info.nextTitle !== ""
                width: parent.width
                text: "A seguir: " + banner.info.nextTitle
                color: Theme.mutedText
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
