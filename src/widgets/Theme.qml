pragma Singleton
import QtQuick

// The product's colours: dark, with red as the primary colour.
QtObject {
    readonly property color primary: "#E53935"
    readonly property color background: "#0D0D0D"
    readonly property color surface: "#1A1A1A"
    readonly property color titleBar: "#212121"
    readonly property color secondaryText: "#B0B0B0"
    readonly property color success: "#43A047"
    readonly property color error: "#E53935"
    readonly property color warning: "#FB8C00"
}
