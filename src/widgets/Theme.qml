pragma Singleton
import QtQuick

// The product's colours: dark, with red as the primary colour.
QtObject {
    readonly property color primary: "#E53935"
    readonly property color background: "#0D0D0D"
    readonly property color surface: "#1A1A1A"
    readonly property color surfaceRaised: "#232323"
    readonly property color surfaceFocus: "#2A2A2A"
    readonly property color outline: "#333333"
    readonly property color titleBar: "#212121"
    readonly property color secondaryText: "#B0B0B0"
    readonly property color mutedText: "#8A8A8A"
    readonly property color success: "#43A047"
    readonly property color error: "#E53935"
    readonly property color warning: "#FB8C00"

    // Colours that carry meaning on the main screen.
    readonly property color heart: "#F44336"
    readonly property color heartOff: "#9E9E9E"
    readonly property color episode: "#AB47BC"
    readonly property color history: "#42A5F5"
    readonly property color connected: "#4CAF50"
    readonly property color disconnected: "#FF9800"
    readonly property color standBy: "#2E2E2E"
    readonly property color standByIcon: "#8A8A8A"
}
