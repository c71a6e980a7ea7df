import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The player area: one for the whole screen, placed over the slot of the
// current layout (or over the whole window in full screen), so the video and
// its renderer survive a change of layout. Idle view, the preparing/retry
// panel, the video with its controls, and the close button.
FocusScope {
    id: area
    objectName: "playerArea"
    required property PlayerScreenState screenState
    // Object-typed: the state's catch-all change signal re-runs these bindings,
    // and only a new object may reach the controls as a change.
    readonly property PlaybackControls controls: screenState.playback.controls
    readonly property MediaPlayer player: screenState.playback.player
    readonly property bool playing: controls !== null && screenState.playback.active
    signal leaveRequested() // the keyboard goes back to the lists
    clip: true

    Rectangle { anchors.fill: parent; color: "black" }

    MpvVideoItem {
        id: video
        objectName: "videoItem"
        anchors.fill: parent
        player: area.player
        visible: area.player !== null
    }

    // Idle: nothing selected, or a start still preparing.
    Column {
        objectName: "playerIdle"
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 10
        visible: !area.playing && !area.screenState.playback.preparing
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "play_circle"
            size: Math.max(56, Math.min(96, area.height * 0.22))
            color: "#6E6E6E"
        }
        Label {
            width: parent.width
            text: "Nenhum conteúdo selecionado"
            color: "white"
            font.pixelSize: 17
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
        Label {
            width: parent.width
            text: "Selecione um conteúdo da lista"
            color: Theme.mutedText
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
    }

    VideoLoading {
        anchors.centerIn: parent
        visible: area.screenState.playback.preparing && !area.playing
        screenState: area.screenState
    }

    VideoControls {
        id: controlsView
        anchors.fill: parent
        visible: area.playing
        controls: area.controls
        sleepTimer: area.screenState.sleepTimer
        catchup: area.screenState.catchup
        onToggleFullScreen: if (area.controls) area.controls.toggleFullScreen()
        onTrackMenuClosed: area.forceActiveFocus()
    }

    // The stream dropped after its first frame: its last picture stays under this.
    Rectangle {
        id: reconnectOverlay
        objectName: "reconnectOverlay"
        anchors.centerIn: parent
        visible: area.playing && area.screenState.playback.reconnecting
        width: Math.min(reconnectColumn.implicitWidth + 40, area.width - 16)
        height: reconnectColumn.implicitHeight + 24
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.72)
        z: 25
        Column {
            id: reconnectColumn
            anchors.centerIn: parent
            spacing: 6
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                BusyIndicator {
                    width: 22
                    height: 22
                    padding: 0
                    running: reconnectOverlay.visible
                    anchors.verticalCenter: parent.verticalCenter
                    Material.accent: area.screenState.browser.providerColor
                }
                Label {
                    objectName: "reconnectText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Reconectando..."
                    color: "white"
                    font.pixelSize: 14
                }
            }
            Label {
                objectName: "reconnectAttemptText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Tentativa " + area.screenState.playback.reconnectAttempt
                color: Theme.mutedText
                font.pixelSize: 12
            }
        }
    }

    // The channel banner while zapping.
    ZapBanner {
        screenState: area.screenState
        anchors.top: parent.top
        anchors.topMargin: 56 // below the close button and the controls' top row
        anchors.horizontalCenter: parent.horizontalCenter
        z: 30
    }

    // The next programme of a catch-up archive.
    CatchupBanner {
        screenState: area.screenState
        anchors.top: parent.top
        anchors.topMargin: 56
        anchors.horizontalCenter: parent.horizontalCenter
        z: 30
    }

    // Close button over the top left corner whenever controls exist, and
    // while a start prepares or waits for its next attempt.
    ToolButton {
        id: closeButton
        objectName: "closePlayerButton"
        visible: area.screenState.playback.preparing
                 || (area.controls !== null && (area.controls.controlsVisible || activeFocus || hovered))
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 6
        width: 40
        height: 40
        focusPolicy: Qt.NoFocus
        contentItem: Icon { name: "close"; size: 24; color: "white" }
        background: Rectangle {
            radius: width / 2
            color: closeButton.pressed ? Qt.rgba(1, 1, 1, 0.3) : Qt.rgba(0, 0, 0, 0.45)
        }
        onClicked: area.screenState.playback.stop()
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: "Fechar Player"
    }

    // The sleep timer: its choice for a few seconds, its question at the end.
    Label {
        objectName: "sleepTimerNotice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 16
        visible: text !== ""
        text: area.screenState.sleepTimer.announcement
        color: "white"
        font.pixelSize: 16
        font.bold: true
        padding: 10
        background: Rectangle { radius: 8; color: Qt.rgba(0, 0, 0, 0.7) }
        z: 15
    }
    StillWatchingDialog {
        timer: area.screenState.sleepTimer
        accent: area.screenState.browser.providerColor
    }
    Connections {
        target: area.screenState.sleepTimer
        function onPlayerClosed() { area.leaveRequested() }
    }

    // Focus frame: the keyboard is in the player.
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: area.activeFocus && !area.screenState.playback.fullScreen ? 2 : 0
        border.color: area.screenState.browser.providerColor
        z: 20
    }

    focus: true
    activeFocusOnTab: true
    Keys.onPressed: function(event) {
        const c = area.controls
        if (event.key === Qt.Key_Escape) {
            if (c && c.fullScreen)
                c.fullScreen = false
            else
                area.leaveRequested()
            event.accepted = true
            return
        }
        if (event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete) {
            // Closes in every state: playing, reconnecting, preparing or
            // waiting for the next attempt.
            if (c || area.screenState.playback.preparing) {
                area.screenState.playback.stop()
                area.leaveRequested()
                event.accepted = true
            }
            return
        }
        if (!c)
            return
        if (c.showError && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)) {
            area.screenState.playback.restartCurrent()
            event.accepted = true
            return
        }
        const replay = area.screenState.catchup.active
        switch (event.key) {
        case Qt.Key_L:
            if (!replay)
                return
            area.screenState.catchup.backToLive(); break
        case Qt.Key_Home:
            if (!area.screenState.guidePanel.startOver)
                return
            area.screenState.guidePanel.playFromStart(); break
        case Qt.Key_Space:
        case Qt.Key_K:
            c.togglePause(); break
        case Qt.Key_F:
            c.toggleFullScreen(); break
        case Qt.Key_Left:
            replay ? area.screenState.catchup.seekRelative(-1) : c.seekRelative(-1); break
        case Qt.Key_Right:
            replay ? area.screenState.catchup.seekRelative(1) : c.seekRelative(1); break
        case Qt.Key_Up:
            c.changeVolume(1); break
        case Qt.Key_Down:
            c.changeVolume(-1); break
        case Qt.Key_M:
            c.toggleMute(); break
        case Qt.Key_T:
            controlsView.openTrackMenu(); break
        case Qt.Key_I:
            c.toggleStreamInfo(); break
        case Qt.Key_Z:
            area.screenState.sleepTimer.cycle(); break
        default:
            return
        }
        event.accepted = true
    }
}
