import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// On-screen controls over the video: placeholder until the first frame, the
// error view, and a bar that hides after a pause without input.
Item {
    id: root
    objectName: "videoControls"
    // Object-typed, not var: a var property signals a change each time its
    // binding runs, even to the same object, and that would close the track menu.
    property QtObject controls: null
    readonly property QtObject player: controls ? controls.player : null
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

    function formatTime(ms) {
        const total = Math.max(0, Math.floor(ms / 1000))
        const h = Math.floor(total / 3600)
        const m = Math.floor((total % 3600) / 60)
        const s = total % 60
        const two = function(n) { return n < 10 ? "0" + n : "" + n }
        return h > 0 ? h + ":" + two(m) + ":" + two(s) : two(m) + ":" + two(s)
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

    // "AO VIVO" mark in the top right corner of a live stream.
    Rectangle {
        objectName: "liveMark"
        visible: root.live && root.shown
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 10
        width: liveText.implicitWidth + 16
        height: 22
        radius: 4
        color: Theme.error
        Label { id: liveText; anchors.centerIn: parent; text: "AO VIVO"; color: "white"; font.pixelSize: 11; font.bold: true }
    }

    // Stream information (I): the engine's figures, refreshed once a second.
    Rectangle {
        objectName: "streamInfoOverlay"
        visible: root.controls !== null && root.controls.streamInfoVisible && !root.controls.showError
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 10
        anchors.topMargin: 54 // below the close button
        width: infoColumn.implicitWidth + 24
        height: infoColumn.implicitHeight + 16
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.72)
        Column {
            id: infoColumn
            anchors.centerIn: parent
            spacing: 3
            Label {
                text: "Informações da transmissão"
                color: "white"
                font.pixelSize: 13
                font.bold: true
                bottomPadding: 3
            }
            Repeater {
                model: root.controls ? root.controls.streamInfo : []
                Row {
                    spacing: 10
                    Label {
                        width: 140
                        text: modelData.label
                        color: Theme.mutedText
                        font.pixelSize: 12
                    }
                    Label {
                        objectName: "streamInfo_" + modelData.key
                        text: modelData.value
                        color: "white"
                        font.pixelSize: 12
                        font.family: "monospace"
                    }
                }
            }
        }
    }

    // Audio and subtitle tracks: T or the tracks button opens it; Up and Down
    // move, Enter or Space choose, Esc or T close.
    FocusScope {
        id: trackMenu
        objectName: "trackMenu"
        property bool opened: false
        visible: opened && root.controls !== null
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 10
        anchors.bottomMargin: bar.height + 4
        width: Math.min(280, root.width - 20)
        height: Math.min(trackList.contentHeight + 12, root.height - bar.height - 60)

        function open() {
            const options = root.controls.trackOptions
            let current = 0
            for (let i = 0; i < options.length; ++i) {
                if (options[i].kind === "audio" && options[i].selected) { current = i; break }
            }
            opened = true
            trackList.currentIndex = current
            trackList.forceActiveFocus()
        }
        function close() {
            if (!opened)
                return
            const hadKeyboard = activeFocus
            focus = false // the player area takes the keyboard itself, not this hidden menu
            if (hadKeyboard)
                root.trackMenuClosed()
            opened = false
        }
        function choose(index) {
            const option = root.controls ? root.controls.trackOptions[index] : undefined
            if (option)
                root.controls.selectTrack(option.kind, option.id)
            close()
        }

        Rectangle { anchors.fill: parent; radius: 6; color: Qt.rgba(0.1, 0.1, 0.1, 0.94) }

        ListView {
            id: trackList
            objectName: "trackList"
            anchors.fill: parent
            anchors.margins: 6
            clip: true
            focus: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.controls ? root.controls.trackOptions : []
            section.property: "group"
            section.delegate: Label {
                required property string section
                width: ListView.view.width
                text: section
                color: Theme.mutedText
                font.pixelSize: 11
                font.bold: true
                topPadding: 6
                bottomPadding: 2
                leftPadding: 8
            }
            delegate: ItemDelegate {
                id: option
                required property var modelData
                required property int index
                objectName: "trackOption_" + modelData.kind + "_" + modelData.id
                width: ListView.view.width
                height: 34
                text: modelData.label
                focusPolicy: Qt.NoFocus
                highlighted: ListView.isCurrentItem
                contentItem: Row {
                    spacing: 8
                    Label {
                        width: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: option.modelData.selected ? "✓" : ""
                        color: root.controls ? root.controls.playedColor : "white"
                        font.bold: true
                    }
                    Label {
                        width: option.width - 48
                        anchors.verticalCenter: parent.verticalCenter
                        text: option.text
                        color: "white"
                        font.pixelSize: 13
                        elide: Text.ElideRight
                    }
                }
                onClicked: trackMenu.choose(index)
            }
            Keys.onPressed: function(event) {
                switch (event.key) {
                case Qt.Key_Return:
                case Qt.Key_Enter:
                case Qt.Key_Space:
                    trackMenu.choose(currentIndex); break
                case Qt.Key_Escape:
                case Qt.Key_T:
                    trackMenu.close(); break
                case Qt.Key_Left:
                case Qt.Key_Right:
                    break // no seeking behind an open menu
                default:
                    return
                }
                event.accepted = true
            }
            onCurrentIndexChanged: if (root.controls && trackMenu.opened) root.controls.userActivity()
        }
    }

    // A new stream, or none: the menu closes.
    onControlsChanged: trackMenu.close()

    // The control bar.
    Control {
        id: bar
        objectName: "controlBar"
        hoverEnabled: true
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: barColumn.implicitHeight + 12
        opacity: root.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        background: Rectangle {
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.8) }
            }
        }

        Column {
            id: barColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 6
            spacing: 2

            // Progress: played part and handle in the accent colour, buffered part light grey.
            Slider {
                id: seekBar
                objectName: "seekBar"
                visible: !root.live
                width: parent.width
                height: 20
                focusPolicy: Qt.NoFocus
                from: 0
                to: root.player && root.player.duration > 0 ? root.player.duration : 1
                value: pressed ? value : (root.player ? root.player.position : 0)
                onMoved: root.controls.seekToFraction(value / to)
                background: Rectangle {
                    x: seekBar.leftPadding
                    y: seekBar.topPadding + seekBar.availableHeight / 2 - height / 2
                    width: seekBar.availableWidth
                    height: 4
                    radius: 2
                    color: root.controls ? root.controls.backgroundColor : "#616161"
                    Rectangle {
                        objectName: "bufferedPart"
                        height: parent.height
                        radius: 2
                        width: root.player && root.player.duration > 0
                               ? parent.width * Math.min(1, root.player.buffered / root.player.duration) : 0
                        color: root.controls ? root.controls.bufferedColor : "#BDBDBD"
                    }
                    Rectangle {
                        objectName: "playedPart"
                        height: parent.height
                        radius: 2
                        width: seekBar.visualPosition * parent.width
                        color: root.controls ? root.controls.playedColor : "red"
                    }
                }
                handle: Rectangle {
                    x: seekBar.leftPadding + seekBar.visualPosition * (seekBar.availableWidth - width)
                    y: seekBar.topPadding + seekBar.availableHeight / 2 - height / 2
                    width: 12
                    height: 12
                    radius: 6
                    color: root.controls ? root.controls.handleColor : "red"
                }
            }

            Row {
                width: parent.width
                height: 36
                spacing: 4

                ControlButton {
                    objectName: "playPauseButton"
                    iconName: root.player && !root.player.paused ? "pause" : "play_arrow"
                    tip: root.player && !root.player.paused ? "Pausar" : "Reproduzir"
                    onClicked: root.controls.togglePause()
                }
                ControlButton {
                    objectName: "seekBackButton"
                    visible: !root.live
                    iconName: "replay_10"
                    tip: "Voltar 10 segundos"
                    onClicked: root.controls.seekRelative(-1)
                }
                ControlButton {
                    objectName: "seekForwardButton"
                    visible: !root.live
                    iconName: "forward_10"
                    tip: "Avançar 10 segundos"
                    onClicked: root.controls.seekRelative(1)
                }
                ControlButton {
                    objectName: "muteButton"
                    iconName: root.player && (root.player.muted || root.player.volume === 0) ? "volume_off" : "volume_up"
                    tip: root.player && root.player.muted ? "Ativar som" : "Silenciar"
                    onClicked: root.controls.toggleMute()
                }
                Slider {
                    id: volumeSlider
                    objectName: "volumeSlider"
                    width: Math.min(90, root.width * 0.15)
                    height: parent.height
                    focusPolicy: Qt.NoFocus
                    from: 0
                    to: 100
                    value: root.player ? (root.player.muted ? 0 : root.player.volume) : 100
                    onMoved: {
                        if (root.player.muted) root.player.muted = false
                        root.player.volume = Math.round(value)
                        root.controls.userActivity()
                    }
                    Material.accent: root.controls ? root.controls.playedColor : "white"
                }
                Label {
                    objectName: "timeLabel"
                    visible: !root.live
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.player ? root.formatTime(root.player.position) + " / " + root.formatTime(root.player.duration) : ""
                    color: "white"
                    font.pixelSize: 12
                }
                Item { width: 1; height: 1 }
            }
        }

        // Right side of the button row.
        Row {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 6
            height: 36
            spacing: 4
            ControlButton {
                id: tracksButton
                objectName: "tracksButton"
                visible: root.player !== null && (root.player.audioTracks.length > 1 || root.player.subtitleTracks.length > 0)
                iconName: "subtitles"
                tip: "Áudio e legendas (T)"
                onClicked: trackMenu.opened ? trackMenu.close() : root.openTrackMenu()
            }
            ControlButton {
                objectName: "streamInfoButton"
                iconName: "info"
                tip: "Informações da transmissão (I)"
                onClicked: root.controls.toggleStreamInfo()
            }
            ControlButton {
                id: speedButton
                objectName: "speedButton"
                visible: !root.live
                iconName: "speed"
                tip: "Velocidade (" + (root.player ? root.player.speed : 1) + "x)"
                onClicked: speedMenu.open()
                Menu {
                    id: speedMenu
                    objectName: "speedMenu"
                    y: -height
                    Repeater {
                        model: root.controls ? root.controls.playbackSpeeds : []
                        MenuItem {
                            objectName: "speed_" + modelData
                            checkable: true
                            checked: root.player !== null && Math.abs(root.player.speed - modelData) < 0.001
                            text: modelData + "x"
                            onTriggered: root.controls.setSpeed(modelData)
                        }
                    }
                }
            }
            ControlButton {
                objectName: "fullScreenButton"
                iconName: root.controls && root.controls.fullScreen ? "fullscreen_exit" : "fullscreen"
                tip: root.controls && root.controls.fullScreen ? "Sair da tela cheia" : "Tela cheia"
                onClicked: root.toggleFullScreen()
            }
        }
    }

    component ControlButton: ToolButton {
        id: button
        property string iconName: ""
        property string tip: ""
        width: 36
        height: 36
        focusPolicy: Qt.NoFocus
        contentItem: Icon { name: button.iconName; size: 22; color: "white" }
        background: Rectangle {
            radius: width / 2
            color: button.pressed ? Qt.rgba(1, 1, 1, 0.25) : button.hovered ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
        }
        onClicked: if (root.controls) root.controls.userActivity()
        ToolTip.visible: hovered && tip !== ""
        ToolTip.delay: 500
        ToolTip.text: tip
    }
}
