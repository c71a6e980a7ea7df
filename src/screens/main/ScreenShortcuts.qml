import QtQuick
import Zelmora

// The main screen's shortcuts, wherever the keyboard is in the window: Ctrl+F
// or "/" asks for the search field (while a layout shows), F toggles full
// screen while something plays, Ctrl+P asks for the player, G asks for the
// TV guide. "/", F and G are text while the search field has the keyboard.
// The keys no item took reach handleKey: digits type a channel number (Enter
// opens it before the pause runs out), R plays the previous channel.
Item {
    id: root
    required property PlayerScreenState screenState
    property bool hasLayout: false
    signal searchRequested()
    signal playerRequested()
    signal guideRequested()

    readonly property bool typing: Window.activeFocusItem !== null
                                   && Window.activeFocusItem.objectName === "searchField"

    Shortcut {
        sequences: ["Ctrl+F"]
        enabled: root.hasLayout
        onActivated: root.searchRequested()
    }
    Shortcut {
        sequences: ["/"]
        enabled: root.hasLayout && !root.typing
        onActivated: root.searchRequested()
    }
    Shortcut {
        sequences: ["F"]
        enabled: root.screenState.playback.controls !== null && !root.typing
        onActivated: root.screenState.playback.controls.toggleFullScreen()
    }
    Shortcut {
        sequences: ["G"]
        enabled: root.hasLayout && !root.typing
        onActivated: root.guideRequested()
    }
    Shortcut {
        sequences: ["Ctrl+P"]
        onActivated: root.playerRequested()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.screenState.channelNumbers.typing
        onActivated: root.screenState.channelNumbers.openTyped()
    }

    // True when the key was used.
    function handleKey(event) {
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
            return false
        if (event.key >= Qt.Key_0 && event.key <= Qt.Key_9) {
            root.screenState.channelNumbers.typeDigit(event.key - Qt.Key_0)
            return true
        }
        if (event.key === Qt.Key_R) {
            root.screenState.zapping.previousChannel()
            return true
        }
        return false
    }
}
