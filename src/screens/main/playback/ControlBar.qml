import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The control bar along the bottom of the video: the seek bar (not for live
// streams), play/pause, seeks, mute and volume, the time, and on the right
// the sleep timer, tracks, information, speed and full screen buttons. It fades out with
// the controls; hovering it keeps them shown.
Control {
    id: bar
    objectName: "controlBar"
    // Object-typed, not var, like the controls view that passes them.
    property PlaybackControls controls: null
    property MediaPlayer player: null
    property SleepTimer sleepTimer: null
    property bool live: false
    property bool shown: false
    signal tracksClicked()
    signal toggleFullScreen()
    hoverEnabled: true
    height: barColumn.implicitHeight + 12
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 200 } }
    background: Rectangle {
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.8) }
        }
    }

    function formatTime(ms) {
        const total = Math.max(0, Math.floor(ms / 1000))
        const h = Math.floor(total / 3600)
        const m = Math.floor((total % 3600) / 60)
        const s = total % 60
        const two = function(n) { return n < 10 ? "0" + n : "" + n }
        return h > 0 ? h + ":" + two(m) + ":" + two(s) : two(m) + ":" + two(s)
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
            visible: !bar.live
            width: parent.width
            height: 20
            focusPolicy: Qt.NoFocus
            from: 0
            to: bar.player && bar.player.duration > 0 ? bar.player.duration : 1
            value: pressed ? value : (bar.player ? bar.player.position : 0)
            onMoved: bar.controls.seekToFraction(value / to)
            background: Rectangle {
                x: seekBar.leftPadding
                y: seekBar.topPadding + seekBar.availableHeight / 2 - height / 2
                width: seekBar.availableWidth
                height: 4
                radius: 2
                color: bar.controls ? bar.controls.backgroundColor : "#616161"
                Rectangle {
                    objectName: "bufferedPart"
                    height: parent.height
                    radius: 2
                    width: bar.player && bar.player.duration > 0
                           ? parent.width * Math.min(1, bar.player.buffered / bar.player.duration) : 0
                    color: bar.controls ? bar.controls.bufferedColor : "#BDBDBD"
                }
                Rectangle {
                    objectName: "playedPart"
                    height: parent.height
                    radius: 2
                    width: seekBar.visualPosition * parent.width
                    color: bar.controls ? bar.controls.playedColor : "red"
                }
            }
            handle: Rectangle {
                x: seekBar.leftPadding + seekBar.visualPosition * (seekBar.availableWidth - width)
                y: seekBar.topPadding + seekBar.availableHeight / 2 - height / 2
                width: 12
                height: 12
                radius: 6
                color: bar.controls ? bar.controls.handleColor : "red"
            }
        }

        Row {
            width: parent.width
            height: 36
            spacing: 4

            ControlButton {
                objectName: "playPauseButton"
                iconName: bar.player && !bar.player.paused ? "pause" : "play_arrow"
                tip: bar.player && !bar.player.paused ? "Pausar" : "Reproduzir"
                onClicked: bar.controls.togglePause()
            }
            ControlButton {
                objectName: "seekBackButton"
                visible: !bar.live
                iconName: "replay_10"
                tip: "Voltar 10 segundos"
                onClicked: bar.controls.seekRelative(-1)
            }
            ControlButton {
                objectName: "seekForwardButton"
                visible: !bar.live
                iconName: "forward_10"
                tip: "Avançar 10 segundos"
                onClicked: bar.controls.seekRelative(1)
            }
            ControlButton {
                objectName: "muteButton"
                iconName: bar.player && (bar.player.muted || bar.player.volume === 0) ? "volume_off" : "volume_up"
                tip: bar.player && bar.player.muted ? "Ativar som" : "Silenciar"
                onClicked: bar.controls.toggleMute()
            }
            Slider {
                id: volumeSlider
                objectName: "volumeSlider"
                width: Math.min(90, bar.width * 0.15)
                height: parent.height
                focusPolicy: Qt.NoFocus
                from: 0
                to: 100
                value: bar.player ? (bar.player.muted ? 0 : bar.player.volume) : 100
                onMoved: {
                    if (bar.player.muted) bar.player.muted = false
                    bar.player.volume = Math.round(value)
                    bar.controls.userActivity()
                }
                Material.accent: bar.controls ? bar.controls.playedColor : "white"
            }
            Label {
                objectName: "timeLabel"
                visible: !bar.live
                anchors.verticalCenter: parent.verticalCenter
                text: bar.player ? bar.formatTime(bar.player.position) + " / " + bar.formatTime(bar.player.duration) : ""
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
            objectName: "sleepTimerButton"
            visible: bar.sleepTimer !== null
            iconName: "bedtime"
            tip: "Timer de desligamento (Z)"
            onClicked: bar.sleepTimer.cycle()
        }
        Label {
            objectName: "sleepTimerLabel"
            visible: text !== ""
            height: 36
            rightPadding: 4
            verticalAlignment: Text.AlignVCenter
            text: bar.sleepTimer ? bar.sleepTimer.label : ""
            color: "white"
            font.pixelSize: 12
            font.bold: true
        }
        ControlButton {
            id: tracksButton
            objectName: "tracksButton"
            visible: bar.player !== null && (bar.player.audioTracks.length > 1 || bar.player.subtitleTracks.length > 0)
            iconName: "subtitles"
            tip: "Áudio e legendas (T)"
            onClicked: bar.tracksClicked()
        }
        ControlButton {
            objectName: "streamInfoButton"
            iconName: "info"
            tip: "Informações da transmissão (I)"
            onClicked: bar.controls.toggleStreamInfo()
        }
        ControlButton {
            id: speedButton
            objectName: "speedButton"
            visible: !bar.live
            iconName: "speed"
            tip: "Velocidade (" + (bar.player ? bar.player.speed : 1) + "x)"
            onClicked: speedMenu.open()
            Menu {
                id: speedMenu
                objectName: "speedMenu"
                y: -height
                Repeater {
                    model: bar.controls ? bar.controls.playbackSpeeds : []
                    MenuItem {
                        objectName: "speed_" + modelData
                        checkable: true
                        checked: bar.player !== null && Math.abs(bar.player.speed - modelData) < 0.001
                        text: modelData + "x"
                        onTriggered: bar.controls.setSpeed(modelData)
                    }
                }
            }
        }
        ControlButton {
            objectName: "fullScreenButton"
            iconName: bar.controls && bar.controls.fullScreen ? "fullscreen_exit" : "fullscreen"
            tip: bar.controls && bar.controls.fullScreen ? "Sair da tela cheia" : "Tela cheia"
            onClicked: bar.toggleFullScreen()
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
        onClicked: if (bar.controls) bar.controls.userActivity()
        ToolTip.visible: hovered && tip !== ""
        ToolTip.delay: 500
        ToolTip.text: tip
    }
}
