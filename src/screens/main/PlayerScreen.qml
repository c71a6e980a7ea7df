import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The main screen. It receives the management server's whole approval answer.
// Landscape when the window is wider than tall; the layouts keep no state of
// their own, so a resize switches layouts with everything kept.
Rectangle {
    id: screen
    objectName: "playerScreen"
    property string approvalJson: ""
    readonly property bool landscape: width > height
    readonly property alias screenState: st
    color: Theme.background
    focus: true

    Material.theme: Material.Dark
    Material.accent: st.browser.providerColor

    PlayerScreenState {
        id: st
        objectName: "playerScreenState"
        approvalJson: screen.approvalJson
    }
    Component.onCompleted: st.initState()
    Component.onDestruction: st.dispose()

    Connections {
        target: st
        function onSnackBar(message, color, durationMs) { snackBar.show(message, color, durationMs) }
        function onOfflineDialog(title) { offlineDialog.ask(title) }
        function onContinueDialog(title, positionText) { resumeDialog.ask(title, positionText) }
        function onNextEpisodeDialog(seriesName, nextTitle) { nextEpisodeDialog.ask(seriesName, nextTitle) }
        function onNextEpisodeDialogWithdrawn() { nextEpisodeDialog.withdraw() }
        function onPlayerRequested(fullScreen) { screen.focusPlayer() }
    }
    Connections {
        target: st.playback
        function onFullScreenChanged() { screen.applyFullScreen() }
    }

    // Full screen: the player area covers the window and the window goes full screen.
    property bool wasFullScreen: false
    property int savedVisibility: Window.Windowed
    function applyFullScreen() {
        if (st.playback.fullScreen === wasFullScreen)
            return
        wasFullScreen = st.playback.fullScreen
        const w = screen.Window.window
        if (st.playback.fullScreen) {
            if (w) {
                savedVisibility = w.visibility
                w.showFullScreen()
            }
            playerArea.forceActiveFocus()
        } else {
            if (w) {
                // A window started in full screen (--fullscreen) stays so.
                if (savedVisibility === Window.FullScreen)
                    w.showFullScreen()
                else if (savedVisibility === Window.Maximized)
                    w.showMaximized()
                else
                    w.showNormal()
            }
            Qt.callLater(placePlayer)
        }
    }
    function focusPlayer() {
        if (st.playback.player !== null || st.playback.active)
            playerArea.forceActiveFocus()
    }
    function leavePlayer() {
        screen.focusContent()
        st.followPlaying()
    }

    // What the body shows: a layout, or the error view (the loading view has no keys).
    readonly property LandscapeLayout landscapeBody: body.item as LandscapeLayout
    readonly property PortraitLayout portraitBody: body.item as PortraitLayout
    readonly property bool hasLayout: landscapeBody !== null || portraitBody !== null
    readonly property PlayerScreenError errorBody: body.item as PlayerScreenError
    // The body's main control takes the keyboard: the content list, or the error view's retry.
    function focusContent() {
        if (landscapeBody)
            landscapeBody.focusContent()
        else if (portraitBody)
            portraitBody.focusContent()
        else if (errorBody)
            errorBody.focusContent()
    }
    function focusSearch() {
        if (landscapeBody)
            landscapeBody.focusSearch()
        else if (portraitBody)
            portraitBody.focusSearch()
    }
    function focusTabs() {
        const tabs = portraitTabs.item as ScreenTabBar
        if (tabs)
            tabs.forceActiveFocus()
    }

    // Portrait only: the title bar on the accent colour and the tabs.
    Rectangle {
        id: titleBar
        objectName: "titleBar"
        visible: !screen.landscape
        width: parent.width
        height: visible ? 56 : 0
        color: st.browser.providerColor
        Label {
            objectName: "appBarTitle"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: portraitGuideButton.visible ? portraitGuideButton.left : testPlayerButton.left
            anchors.verticalCenter: parent.verticalCenter
            text: st.browser.appBarTitle
            color: "white"
            font.pixelSize: 20
            font.bold: true
            elide: Text.ElideRight
        }
        // The TV guide, from the live tab.
        ToolButton {
            id: portraitGuideButton
            objectName: "openGuideButtonPortrait"
            visible: st.browser.currentType === "live"
            anchors.right: testPlayerButton.left
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            activeFocusOnTab: true
            contentItem: Icon { name: "schedule"; size: 24; color: "white" }
            background: Rectangle {
                radius: width / 2
                color: portraitGuideButton.pressed ? Qt.rgba(0, 0, 0, 0.25) : portraitGuideButton.hovered ? Qt.rgba(0, 0, 0, 0.12) : "transparent"
                border.width: portraitGuideButton.activeFocus ? 2 : 0
                border.color: "white"
            }
            onClicked: screen.openGuide()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onRightPressed: testPlayerButton.forceActiveFocus()
            Keys.onDownPressed: screen.focusTabs()
            ToolTip.visible: hovered || activeFocus
            ToolTip.delay: 500
            ToolTip.text: "Guia de Programação"
        }
        ToolButton {
            id: testPlayerButton
            objectName: "testPlayerButton"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            activeFocusOnTab: true
            contentItem: Icon { name: "videocam"; size: 24; color: "white" }
            background: Rectangle {
                radius: width / 2
                color: testPlayerButton.pressed ? Qt.rgba(0, 0, 0, 0.25) : testPlayerButton.hovered ? Qt.rgba(0, 0, 0, 0.12) : "transparent"
                border.width: testPlayerButton.activeFocus ? 2 : 0
                border.color: "white"
            }
            onClicked: st.testVideoPlayer()
            Keys.onLeftPressed: if (portraitGuideButton.visible) portraitGuideButton.forceActiveFocus()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onDownPressed: screen.focusTabs()
            ToolTip.visible: hovered || activeFocus
            ToolTip.delay: 500
            ToolTip.text: "Testar Player"
        }
    }
    Loader {
        id: portraitTabs
        active: !screen.landscape
        anchors.top: titleBar.bottom
        width: parent.width
        height: active ? 48 : 0
        sourceComponent: ScreenTabBar {
            screenState: st
            barColor: Theme.titleBar
            onDownRequested: if (screen.portraitBody) screen.portraitBody.focusFirst()
            onUpRequested: testPlayerButton.forceActiveFocus()
        }
    }

    // Loading view, error view or the layout of the window's shape.
    Loader {
        id: body
        objectName: "playerScreenBody"
        anchors.top: screen.landscape ? parent.top : portraitTabs.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
        sourceComponent: st.browser.loading ? loadingView
                       : st.browser.errorMessage !== "" ? errorView
                       : screen.landscape ? landscapeLayout : portraitLayout
        // A new layout takes the keyboard on its content list.
        onLoaded: {
            screen.focusContent()
            Qt.callLater(screen.placePlayer)
        }
    }

    // The one player area, drawn over the current layout's slot, or in the
    // guide's preview while the guide is open.
    readonly property GuideView guideBody: guideLoader.item as GuideView
    readonly property Item playerSlot: guideBody ? guideBody.previewSlot
                                     : landscapeBody ? landscapeBody.playerSlot
                                     : portraitBody ? portraitBody.playerSlot : null
    function placePlayer() {
        const slot = screen.playerSlot
        if (!slot || !slot.visible) {
            playerArea.slotRect = Qt.rect(0, 0, 0, 0)
            return
        }
        const p = slot.mapToItem(screen, 0, 0)
        playerArea.slotRect = Qt.rect(p.x, p.y, slot.width, slot.height)
    }
    Connections {
        target: screen.playerSlot
        ignoreUnknownSignals: true
        function onXChanged() { Qt.callLater(screen.placePlayer) }
        function onYChanged() { Qt.callLater(screen.placePlayer) }
        function onWidthChanged() { Qt.callLater(screen.placePlayer) }
        function onHeightChanged() { Qt.callLater(screen.placePlayer) }
        function onVisibleChanged() { Qt.callLater(screen.placePlayer) }
    }
    onWidthChanged: Qt.callLater(placePlayer)
    onHeightChanged: Qt.callLater(placePlayer)
    onPlayerSlotChanged: Qt.callLater(placePlayer)

    PlayerArea {
        id: playerArea
        screenState: st
        property rect slotRect: Qt.rect(0, 0, 0, 0)
        readonly property bool full: st.playback.fullScreen
        z: full ? 200 : screen.guideBody ? 150 : 50
        x: full ? 0 : slotRect.x
        y: full ? 0 : slotRect.y
        width: full ? screen.width : slotRect.width
        height: full ? screen.height : slotRect.height
        visible: !st.browser.loading && st.browser.errorMessage === "" && width > 0 && height > 0
        onLeaveRequested: screen.leavePlayer()
    }

    Component {
        id: loadingView
        LoadingWidget {
            objectName: "playerScreenLoading"
            message: "Carregando..."
            color: st.browser.providerColor
        }
    }
    Component {
        id: errorView
        PlayerScreenError { screenState: st }
    }
    Component {
        id: portraitLayout
        PortraitLayout {
            screenState: st
            onUpRequested: screen.focusTabs()
        }
    }
    Component {
        id: landscapeLayout
        LandscapeLayout {
            screenState: st
            onPlayerFocusRequested: screen.focusPlayer()
            onGuideRequested: screen.openGuide()
        }
    }

    // The TV guide, over the whole screen; closing it gives the keyboard back
    // to where it was.
    property Item focusBeforeGuide: null
    function openGuide() {
        if (!screen.hasLayout || st.guideGrid.opened)
            return
        focusBeforeGuide = screen.Window.activeFocusItem
        st.guideGrid.open()
    }
    function closeGuide() { st.guideGrid.close() }
    Loader {
        id: guideLoader
        objectName: "guideLoader"
        anchors.fill: parent
        z: 100
        active: st.guideGrid.opened
        sourceComponent: GuideView {
            screenState: st
            accent: st.browser.providerColor
            onCloseRequested: screen.closeGuide()
            onDetailsRequested: guideDetails.show()
        }
        onLoaded: {
            item.focusGrid()
            Qt.callLater(screen.placePlayer)
        }
    }
    Connections {
        target: st.guideGrid
        function onOpenChanged() {
            Qt.callLater(screen.placePlayer)
            if (st.guideGrid.opened)
                return
            const back = screen.focusBeforeGuide
            screen.focusBeforeGuide = null
            if (back && back.visible)
                back.forceActiveFocus()
            else
                screen.focusContent()
        }
    }

    // Page Up / Page Down (or a remote's channel keys) zap while a live channel
    // plays, wherever the keyboard is; a held key repeats. The remote's Guide
    // key opens the guide.
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Guide) {
            screen.openGuide()
            event.accepted = true
            return
        }
        const up = event.key === Qt.Key_PageUp || event.key === Qt.Key_ChannelUp
        const down = event.key === Qt.Key_PageDown || event.key === Qt.Key_ChannelDown
        if ((up || down) && st.zapping.canZap) {
            st.zap(down ? 1 : -1)
            event.accepted = true
        } else if (shortcuts.handleKey(event)) {
            event.accepted = true
        }
    }
    ChannelNumberOverlay {
        numbers: st.channelNumbers
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 24
        z: 300
    }

    ScreenShortcuts {
        id: shortcuts
        screenState: st
        hasLayout: screen.hasLayout
        onSearchRequested: screen.focusSearch()
        onPlayerRequested: screen.focusPlayer()
        onGuideRequested: screen.openGuide()
    }

    OfflineDialog {
        id: offlineDialog
        accent: st.browser.providerColor
    }

    SeriesChooserDialog {
        id: seriesChooserDialog
        chooser: st.seriesChooser
        accent: st.browser.providerColor
        screenLandscape: screen.landscape
        // The list that opened it gets the keyboard back.
        onClosed: screen.leavePlayer()
    }
    ResumeDialog {
        id: resumeDialog
        accent: st.browser.providerColor
        onContinueChosen: st.continueWithSavedPosition()
        onRestartChosen: st.restartFromBeginning()
        onDismissed: st.dismissContinueDialog()
    }
    NextEpisodeDialog {
        id: nextEpisodeDialog
        accent: st.browser.providerColor
        onAnswered: playNext => st.answerNextEpisode(playNext)
    }

    PinDialog {
        locks: st.locks
        accent: st.browser.providerColor
    }

    GuideDetailsDialog {
        id: guideDetails
        grid: st.guideGrid
        accent: st.browser.providerColor
        onClosed: if (screen.guideBody) screen.guideBody.focusGrid()
    }

    SnackBarHost { id: snackBar }
}
