import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The programme guide of the live channel being watched, below the player:
// the programme on air (start, live mark, progress) and the next one. Takes
// no height at all while there is nothing to show. One size step larger in
// landscape.
Rectangle {
    id: panel
    objectName: "guidePanel"
    required property PlayerScreenState screenState
    property bool large: false
    readonly property GuideInfo guide: screenState.guidePanel
    readonly property color accent: screenState.browser.providerColor
    readonly property int step: large ? 1 : 0

    visible: guide.shown
    width: parent ? parent.width : 0
    height: visible ? content.implicitHeight + 2 * content.anchors.margins : 0
    color: Qt.rgba(0, 0, 0, 0.8)
    radius: 10
    // Rounded at the top only.
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.radius
        color: parent.color
        visible: parent.height > parent.radius
    }

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: panel.large ? 10 : 8
        spacing: panel.large ? 8 : 6

        // Header: clock, "PROGRAMAÇÃO" and, while a programme is on air, "AO VIVO".
        Item {
            width: parent.width
            height: Math.max(headerRow.implicitHeight, badge.height)
            Row {
                id: headerRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "schedule"
                    size: panel.large ? 18 : 16
                    color: panel.accent
                }
                Label {
                    objectName: "guideHeader"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "PROGRAMAÇÃO"
                    color: panel.accent
                    font.pixelSize: panel.large ? 13 : 12
                    font.bold: true
                    font.letterSpacing: 0.6
                }
            }
            Rectangle {
                id: badge
                objectName: "guideLiveBadge"
                visible: panel.guide.badge
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: badgeText.implicitWidth + (panel.large ? 14 : 12)
                height: badgeText.implicitHeight + 4
                radius: 4
                color: Qt.rgba(0.30, 0.69, 0.31, 0.22)
                Label {
                    id: badgeText
                    anchors.centerIn: parent
                    text: "AO VIVO"
                    color: "#4CAF50"
                    font.pixelSize: panel.large ? 11 : 10
                    font.bold: true
                }
            }
        }

        // While a load runs over a guide already shown.
        Row {
            objectName: "guideLoading"
            visible: panel.guide.loading
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            BusyIndicator {
                width: panel.large ? 18 : 16
                height: width
                padding: 0
                running: parent.visible
                anchors.verticalCenter: parent.verticalCenter
                Material.accent: panel.accent
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "Carregando..."
                color: Theme.secondaryText
                font.pixelSize: panel.large ? 13 : 12
            }
        }

        // The programme on air.
        GuideProgramLine {
            objectName: "guideCurrent"
            visible: panel.guide.hasCurrent
            width: parent.width
            large: panel.large
            accent: panel.accent
            isCurrent: true
            start: panel.guide.currentStart
            title: panel.guide.currentTitle
            isNow: panel.guide.currentIsNow
            progress: panel.guide.currentProgress
        }

        // The programme on air from its start, on a channel with an archive.
        Button {
            id: startOverButton
            objectName: "guideStartOverButton"
            visible: panel.guide.startOver
            height: visible ? implicitHeight : 0
            flat: true
            focusPolicy: Qt.TabFocus
            icon.source: ""
            text: "Assistir do início"
            font.pixelSize: panel.large ? 13 : 12
            contentItem: Row {
                spacing: 6
                Icon { name: "history"; size: panel.large ? 18 : 16; color: panel.accent; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    text: startOverButton.text
                    color: panel.accent
                    font: startOverButton.font
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            onClicked: panel.guide.playFromStart()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }

        Label {
            objectName: "guideNoProgram"
            visible: panel.guide.noProgram
            width: parent.width
            text: "Sem programa no ar"
            color: "#9E9E9E"
            font.pixelSize: panel.large ? 13 : 12
            leftPadding: 4
        }

        // The next programme.
        GuideProgramLine {
            objectName: "guideNext"
            visible: panel.guide.hasNext
            width: parent.width
            large: panel.large
            accent: panel.accent
            isCurrent: false
            start: panel.guide.nextStart
            end: panel.guide.nextEnd
            title: panel.guide.nextTitle
            description: panel.guide.nextDescription
        }
    }
}
