import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The shown items as tiles, built only as they scroll into view, the loading
// line while an empty list loads, or the empty view. Up and Down move, Enter
// plays (on the tile of what plays: into the player, in full screen), Space
// plays or, on that tile, pauses and resumes as K does, Ctrl+D toggles the
// favourite of the tile under the keyboard.
FocusScope {
    id: root
    required property PlayerScreenState screenState
    property bool dense: false            // landscape rows
    property bool offerClearSearch: false // portrait: "Limpar pesquisa" under the empty view
    readonly property real tileHeight: dense ? 72 : 92
    signal upRequested()
    signal leftRequested()
    signal rightRequested()
    function focusList() {
        if (list.currentIndex < 0 && list.count > 0)
            list.currentIndex = 0
        list.forceActiveFocus(Qt.TabFocusReason)
    }

    ListView {
        id: list
        objectName: "contentList"
        anchors.fill: parent
        focus: true
        clip: true
        activeFocusOnTab: true
        keyNavigationEnabled: true
        cacheBuffer: 6 * root.tileHeight
        topMargin: 6
        bottomMargin: 6
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 120
        model: root.screenState.contentModel
        // After the list was empty (a search, a reload) the keyboard starts again at the top.
        onCountChanged: if (currentIndex < 0 && count > 0) currentIndex = 0
        ScrollBar.vertical: ThinScrollBar { objectName: "contentScrollBar" }
        // The cursor follows what plays (a zap, a number, the previous channel).
        Connections {
            target: root.screenState
            function onPlayingRowChanged(row) { if (row >= 0 && row < list.count) list.currentIndex = row }
        }

        function currentKind() { return root.screenState.contentModel.kindAt(currentIndex) }
        Keys.onReturnPressed: if (currentIndex >= 0) root.screenState.activateAt(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) root.screenState.activateAt(currentIndex)
        Keys.onSpacePressed: if (currentIndex >= 0) root.screenState.togglePauseAt(currentIndex, true)
        Keys.onLeftPressed: root.leftRequested()
        Keys.onRightPressed: root.rightRequested()
        Keys.onUpPressed: {
            if (currentIndex > 0)
                decrementCurrentIndex()
            else
                root.upRequested()
        }
        Keys.onPressed: event => {
            if (event.key === Qt.Key_D && (event.modifiers & Qt.ControlModifier)) {
                if (currentIndex >= 0 && currentKind() !== "special")
                    root.screenState.toggleFavoriteAt(currentIndex)
                event.accepted = true
            } else if (event.key === Qt.Key_K && event.modifiers === Qt.NoModifier && currentIndex >= 0
                       && root.screenState.isPlayingAt(currentIndex)) {
                root.screenState.togglePauseAt(currentIndex, false)
                event.accepted = true
            }
        }

        delegate: Item {
            id: slot
            required property int index
            required property string kind
            required property string name
            required property string subtitle
            required property string icon
            required property string image
            required property bool favorite
            required property bool episode
            required property int number
            readonly property bool current: list.activeFocus && ListView.isCurrentItem
            width: ListView.view.width
            height: root.tileHeight

            Loader {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                sourceComponent: slot.kind === "series" ? seriesTile : slot.kind === "special" ? specialTile : normalTile
            }
            Component {
                id: normalTile
                NormalTile {
                    screenState: root.screenState
                    row: slot.index
                    dense: root.dense
                    current: slot.current
                    title: slot.name
                    subtitle: slot.subtitle
                    image: slot.image
                    iconName: slot.icon
                    favorite: slot.favorite
                    number: slot.number
                }
            }
            Component {
                id: seriesTile
                SeriesTile {
                    screenState: root.screenState
                    row: slot.index
                    dense: root.dense
                    current: slot.current
                    title: slot.name
                    subtitle: slot.subtitle
                    image: slot.image
                    favorite: slot.favorite
                    number: slot.number
                }
            }
            Component {
                id: specialTile
                SpecialTile {
                    screenState: root.screenState
                    row: slot.index
                    dense: root.dense
                    current: slot.current
                    title: slot.name
                    subtitle: slot.subtitle
                    image: slot.image
                    iconName: slot.icon
                    favorite: slot.favorite
                    episode: slot.episode
                    number: slot.number
                }
            }
        }
    }

    // Nothing shown yet while the list is still loading.
    Column {
        objectName: "contentListLoading"
        visible: list.count === 0 && root.screenState.browser.loadingContent
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        spacing: 12
        BusyIndicator {
            objectName: "contentListSpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible
            width: 32
            height: 32
            padding: 0
            Material.accent: root.screenState.browser.providerColor
        }
        Label {
            objectName: "contentListLoadingText"
            width: parent.width
            text: "Carregando conteúdo..."
            color: Theme.secondaryText
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }

    // The empty list.
    Column {
        id: empty
        objectName: "emptyState"
        visible: list.count === 0 && !root.screenState.browser.loadingContent
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 360)
        spacing: 12
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "search_off"
            size: 64
            color: Theme.mutedText
        }
        Label {
            objectName: "emptyStateMessage"
            width: parent.width
            text: root.screenState.browser.emptyStateMessage
            color: Theme.secondaryText
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            lineHeight: 1.15
        }
        Button {
            id: clearButton
            objectName: "clearSearchButton"
            visible: root.offerClearSearch && root.screenState.browser.searchQuery !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: "Limpar pesquisa"
            activeFocusOnTab: true
            onClicked: root.screenState.browser.clearSearch()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onUpPressed: root.upRequested()
            contentItem: Label {
                text: clearButton.text
                color: root.screenState.browser.providerColor
                font.pixelSize: 15
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
            }
            background: Rectangle {
                implicitHeight: 40
                radius: 8
                color: clearButton.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                border.width: clearButton.activeFocus ? 2 : 0
                border.color: root.screenState.browser.providerColor
            }
        }
    }
}
