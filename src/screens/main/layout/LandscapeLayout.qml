import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// Landscape: a header with the tabs and the search field, then three columns:
// categories, content and the player.
FocusScope {
    id: layout
    objectName: "layoutLandscape"
    required property PlayerScreenState screenState
    // Where the screen's one player area is drawn in this layout.
    readonly property Item playerSlot: playerSlotItem
    signal playerFocusRequested()
    signal guideRequested()

    function focusSearch() { search.focusField() }
    function focusFirst() { content.focusList() }
    function focusContent() { content.focusList() }

    Rectangle {
        id: header
        width: parent.width
        height: 56
        color: Theme.titleBar
        ScreenTabBar {
            id: tabs
            screenState: layout.screenState
            width: layout.width * 0.35
            height: parent.height
            onDownRequested: categories.focusList()
        }
        SearchField {
            id: search
            screenState: layout.screenState
            compact: true
            anchors.left: tabs.right
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            onUpRequested: tabs.forceActiveFocus()
            onDownRequested: content.focusList()
            onLeaveRequested: content.focusList()
        }
    }

    Row {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        CategoryList {
            id: categories
            screenState: layout.screenState
            width: layout.width * 0.22
            height: parent.height
            onRightRequested: content.focusList()
            onUpRequested: tabs.forceActiveFocus()
            Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.outline }
        }

        Item {
            id: contentColumn
            width: layout.width * 0.33
            height: parent.height

            Rectangle {
                id: contentHeading
                width: parent.width
                height: 44
                color: Theme.surface
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Icon {
                        objectName: "connectionMark"
                        anchors.verticalCenter: parent.verticalCenter
                        name: layout.screenState.browser.connected ? "cloud_done" : "cloud_off"
                        size: 20
                        color: layout.screenState.browser.connected ? Theme.connected : Theme.disconnected
                    }
                    Label {
                        objectName: "contentCount"
                        anchors.verticalCenter: parent.verticalCenter
                        text: layout.screenState.contentModel.count + " itens"
                        color: "white"
                        font.pixelSize: 14
                        font.bold: true
                    }
                }
                // The TV guide, from the live tab.
                ToolButton {
                    id: guideButton
                    objectName: "openGuideButton"
                    visible: layout.screenState.browser.currentType === "live"
                    anchors.right: parent.right
                    anchors.rightMargin: layout.screenState.browser.loadingContent ? 44 : 6
                    anchors.verticalCenter: parent.verticalCenter
                    height: 36
                    activeFocusOnTab: true
                    text: "Guia"
                    icon.source: ""
                    font.pixelSize: 13
                    contentItem: Row {
                        spacing: 6
                        Icon { name: "schedule"; size: 18; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                        Label { text: guideButton.text; color: "white"; font: guideButton.font; anchors.verticalCenter: parent.verticalCenter }
                    }
                    background: Rectangle {
                        radius: 6
                        color: guideButton.hovered ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
                        border.width: guideButton.activeFocus ? 2 : 0
                        border.color: "white"
                    }
                    onClicked: layout.guideRequested()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    Keys.onDownPressed: content.focusList()
                    Keys.onLeftPressed: search.focusField()
                }
                BusyIndicator {
                    objectName: "contentSpinner"
                    visible: layout.screenState.browser.loadingContent
                    running: visible
                    width: 24
                    height: 24
                    padding: 0
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    Material.accent: layout.screenState.browser.providerColor
                }
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.outline }
            }
            ContentList {
                id: content
                screenState: layout.screenState
                dense: true
                focus: true
                anchors.top: contentHeading.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                onLeftRequested: categories.focusList()
                onRightRequested: layout.playerFocusRequested()
                onUpRequested: search.focusField()
            }
            Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.outline }
        }

        Column {
            id: playerColumn
            width: layout.width - categories.width - contentColumn.width
            height: parent.height
            Item {
                id: playerSlotItem
                objectName: "playerSlot"
                width: parent.width
                height: parent.height - guideSlot.height - infoBar.height
            }
            // The programme guide of the channel being watched.
            Item {
                id: guideSlot
                objectName: "guideSlot"
                width: parent.width
                height: childrenRect.height
                GuidePanel { screenState: layout.screenState; large: true }
            }
            Rectangle {
                id: infoBar
                objectName: "infoBar"
                width: parent.width
                height: 64
                color: Theme.surface
                Rectangle { width: parent.width; height: 1; color: Theme.outline }
                Column {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.margins: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Label {
                        objectName: "currentTitle"
                        width: parent.width
                        text: layout.screenState.playback.title
                        color: "white"
                        font.pixelSize: 15
                        font.bold: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Label {
                        width: parent.width
                        text: "Ao Vivo • Guia de Programação"
                        color: Theme.mutedText
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
