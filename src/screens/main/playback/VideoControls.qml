import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// On-screen controls over the video: placeholder until the first frame, the
// error view, the live mark, and over them the stream information overlay,
// the track menu and the control bar, which hides after a pause without input.
Item {
    id: root
    objectName: "videoControls"
    property PlaybackControls controls: null
    property SleepTimer sleepTimer: null
    // A catch-up programme plays: "REPRISE" and its own seek bar.
    property CatchupSession catchup: null
    readonly property bool replay: catchup !== null && catchup.active
    readonly property MediaPlayer player: controls ? controls.player : null
    readonly property bool live: controls !== null && controls.isLive
    readonly property bool shown: controls !== null && (controls.controlsVisible || bar.hovered)
    signal toggleFullScreen()
    // The track menu let go of the keyboard.
    signal trackMenuClosed()

    // Opens the track menu with the keyboard in it, on the audio track playing.
    function openTrackMenu() {
        if (!root.controls || root.controls.trackOptions.length === 0)
            return
        root.controls.userActivity()
        trackMenu.open()
    }

    // Input anywhere over the video shows the controls; a double click toggles full screen.
    MouseArea {
        objectName: "videoSurface"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: root.shown ? Qt.ArrowCursor : Qt.BlankCursor
        onPositionChanged: if (root.controls) root.controls.userActivity()
        onClicked: {
            if (trackMenu.opened)
                trackMenu.close()
            if (root.controls)
                root.controls.userActivity()
        }
        onDoubleClicked: root.toggleFullScreen()
    }

    // Placeholder until the first frame, and while the stream refills its buffer.
    Rectangle {
        objectName: "videoPlaceholder"
        anchors.fill: parent
        color: root.controls && root.controls.showPlaceholder ? "black" : "transparent"
        visible: root.controls !== null && !root.controls.showError
                 && (root.controls.showPlaceholder || (root.player !== null && root.player.buffering))
        Column {
            anchors.centerIn: parent
            spacing: 12
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
                Material.accent: root.controls ? root.controls.placeholderColor : "white"
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.controls ? root.controls.placeholderText : ""
                color: "white"
            }
        }
    }

    // The player failed while playing.
    Rectangle {
        objectName: "videoError"
        anchors.fill: parent
        color: "black"
        visible: root.controls !== null && root.controls.showError
        Column {
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 10
            Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; size: 48; color: Theme.error }
            Label {
                width: parent.width
                text: root.controls ? root.controls.errorTitle : ""
                color: "white"
                font.pixelSize: 16
                horizontalAlignment: Text.AlignHCenter
            }
            Label {
                objectName: "videoErrorMessage"
                width: parent.width
                text: root.player ? root.player.errorDescription : ""
                color: Theme.mutedText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    // "AO VIVO" mark in the top right corner of a live stream ("REPRISE" for catch-up).
    Rectangle {
        objectName: "liveMark"
        visible: root.live && root.shown
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 10
        width: liveText.implicitWidth + 16
        height: 22
        radius: 4
        color: root.replay ? "#5E35B1" : Theme.error
        Label {
            id: liveText
            objectName: "liveMarkText"
            anchors.centerIn: parent
            text: root.replay ? "REPRISE" : "AO VIVO"
            color: "white"
            font.pixelSize: 11
            font.bold: true
        }
    }

    // Stream information (I), below the close button.
    StreamInfoOverlay {
        controls: root.controls
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 10
        anchors.topMargin: 54 // below the close button
    }

    // Audio and subtitle tracks, above the control bar.
    TrackMenu {
        id: trackMenu
        controls: root.controls
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 10
        anchors.bottomMargin: bar.height + 4
        width: Math.min(280, root.width - 20)
        maximumHeight: root.height - bar.height - 60
        onKeyboardReleased: root.trackMenuClosed()
    }

    // A new stream, or none: the menu closes.
    onControlsChanged: trackMenu.close()

    CatchupBar {
        catchup: root.catchup
        controls: root.controls
        visible: root.replay && root.shown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bar.top
    }

    ControlBar {
        id: bar
        controls: root.controls
        player: root.player
        sleepTimer: root.sleepTimer
        live: root.live
        shown: root.shown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        onTracksClicked: trackMenu.opened ? trackMenu.close() : root.openTrackMenu()
        onToggleFullScreen: root.toggleFullScreen()
    }
}
