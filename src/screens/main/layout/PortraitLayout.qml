import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zelmora

// Portrait: the player (while one plays), the search field, the category
// chips, the content loading bar and the content list, top to bottom.
FocusScope {
    id: layout
    objectName: "layoutPortrait"
    required property PlayerScreenState screenState
    signal upRequested() // leave the layout upwards, to the tab bar
    // Where the screen's one player area is drawn in this layout.
    readonly property Item playerSlot: portraitPlayer
    // The video box shows while a player exists, so the video item can attach
    // its renderer before the stream opens.
    readonly property bool playerShown: layout.screenState.playback.player !== null || layout.screenState.playback.active

    function focusSearch() { search.focusField() }
    function focusFirst() { search.focusField() }
    function focusContent() { content.focusList() }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The playing stream, its guide and its information bar.
        Rectangle {
            id: portraitPlayer
            objectName: "portraitPlayer"
            visible: layout.playerShown
            Layout.fillWidth: true
            Layout.preferredHeight: layout.height > 0 ? Window.height * 0.25 : 0
            color: "black"
        }
        Item {
            objectName: "portraitGuideSlot"
            visible: layout.screenState.playback.active
            Layout.fillWidth: true
            Layout.preferredHeight: childrenRect.height
            GuidePanel { screenState: layout.screenState }
        }
        Rectangle {
            objectName: "portraitInfoBar"
            visible: layout.screenState.playback.active
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: Theme.surface
            Column {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 2
                Label {
                    width: parent.width
                    text: layout.screenState.playback.title
                    color: "white"
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Label {
                    width: parent.width
                    text: layout.screenState.playback.description
                    color: Theme.mutedText
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }

        SearchField {
            id: search
            screenState: layout.screenState
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 12
            Layout.bottomMargin: 4
            onUpRequested: layout.upRequested()
            onDownRequested: chips.visible ? chips.forceActiveFocus() : content.focusList()
            onLeaveRequested: content.focusList()
        }

        ChipRow {
            id: chips
            screenState: layout.screenState
            visible: layout.screenState.browser.hasCategories
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            onUpRequested: search.focusField()
            onDownRequested: content.focusList()
        }

        // Items are loading over a list already shown; an empty list says so itself.
        Row {
            objectName: "contentLoadingBar"
            visible: layout.screenState.browser.loadingContent && layout.screenState.contentModel.count > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 10
            BusyIndicator {
                width: 22
                height: 22
                padding: 0
                running: parent.visible
                anchors.verticalCenter: parent.verticalCenter
                Material.accent: layout.screenState.browser.providerColor
            }
            Label {
                text: "Carregando conteúdo..."
                color: Theme.secondaryText
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        VideoLoading {
            objectName: "videoLoadingRow"
            visible: layout.screenState.playback.preparing && !layout.playerShown
            screenState: layout.screenState
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            Layout.bottomMargin: 4
        }

        ContentList {
            id: content
            screenState: layout.screenState
            offerClearSearch: true
            focus: true
            Layout.fillWidth: true
            Layout.fillHeight: true
            onUpRequested: chips.visible ? chips.forceActiveFocus() : search.focusField()
        }
    }
}
