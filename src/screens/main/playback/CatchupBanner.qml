import QtQuick
import QtQuick.Controls
import Zelmora

// When a catch-up programme ends and the next one of the archive follows:
// the channel, the programme and its times, like the zapping banner.
Rectangle {
    id: banner
    objectName: "catchupBanner"
    required property PlayerScreenState screenState
    readonly property CatchupSession catchup: screenState.catchup

    width: Math.min(parent ? parent.width - 24 : 420, 460)
    height: content.implicitHeight + 20
    radius: 10
    color: Qt.rgba(0, 0, 0, 0.82)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.12)
    opacity: catchup.bannerShown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: banner.catchup.bannerShown ? 120 : 450 } }

    Row {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        Rectangle {
            width: mark.implicitWidth + 16
            height: 28
            radius: 6
            color: banner.screenState.browser.providerColor
            anchors.verticalCenter: parent.verticalCenter
            Label { id: mark; anchors.centerIn: parent; text: "REPRISE"; color: "white"; font.pixelSize: 12; font.bold: true }
        }
        Column {
            width: parent.width - mark.implicitWidth - 16 - parent.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Label {
                objectName: "catchupBannerChannel"
                width: parent.width
                text: banner.catchup.bannerChannel
                color: "white"
                font.pixelSize: 17
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "catchupBannerTitle"
                width: parent.width
                text: "A seguir: " + banner.catchup.bannerTitle
                color: Theme.secondaryText
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "catchupBannerTimes"
                width: parent.width
                text: banner.catchup.bannerTimes
                color: Theme.mutedText
                font.pixelSize: 12
            }
        }
    }
}
