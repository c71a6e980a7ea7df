import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// Audio and subtitle tracks: T or the tracks button opens it; Up and Down
// move, Enter or Space choose, Esc or T close. An in-scene panel, not a
// popup, so it stays inside the player area in every layout.
FocusScope {
    id: menu
    objectName: "trackMenu"
    // Object-typed, not var: a var property signals a change each time its
    // binding runs, even to the same object.
    property PlaybackControls controls: null
    property bool opened: false
    // Height the list may take before it scrolls.
    property real maximumHeight: 0
    // The menu let go of the keyboard.
    signal keyboardReleased()
    visible: opened && controls !== null
    height: Math.min(trackList.contentHeight + 12, maximumHeight)

    // Opens with the keyboard in it, on the audio track playing.
    function open() {
        const options = menu.controls.trackOptions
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
            menu.keyboardReleased()
        opened = false
    }
    function choose(index) {
        const option = menu.controls ? menu.controls.trackOptions[index] : undefined
        if (option)
            menu.controls.selectTrack(option.kind, option.id)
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
        model: menu.controls ? menu.controls.trackOptions : []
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
                    color: menu.controls ? menu.controls.playedColor : "white"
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
            onClicked: menu.choose(index)
        }
        Keys.onPressed: function(event) {
            switch (event.key) {
            case Qt.Key_Return:
            case Qt.Key_Enter:
            case Qt.Key_Space:
                menu.choose(currentIndex); break
            case Qt.Key_Escape:
            case Qt.Key_T:
                menu.close(); break
            case Qt.Key_Up:
                decrementCurrentIndex(); break
            case Qt.Key_Down:
                incrementCurrentIndex(); break // at the ends too: never the volume behind it
            case Qt.Key_Left:
            case Qt.Key_Right:
                break // no seeking behind an open menu
            default:
                return
            }
            event.accepted = true
        }
        onCurrentIndexChanged: if (menu.controls && menu.opened) menu.controls.userActivity()
    }
}
