import QtQuick
import QtQuick.Controls
import Zelmora

// The three content tabs. The selected title is bold and underlined in the
// accent colour. Left and Right change the tab.
FocusScope {
    id: bar
    objectName: "tabBar"
    required property PlayerScreenState screenState
    property color accent: screenState.browser.providerColor
    property color barColor: "transparent"
    signal downRequested()
    signal upRequested()

    implicitHeight: 48
    activeFocusOnTab: true

    Rectangle { anchors.fill: parent; color: bar.barColor }

    Row {
        id: row
        anchors.fill: parent
        Repeater {
            id: tabs
            model: bar.screenState.browser.tabs
            delegate: AbstractButton {
                id: tab
                required property int index
                required property string modelData
                readonly property bool selected: bar.screenState.browser.tabIndex === index
                objectName: "tab_" + index
                width: row.width / Math.max(1, tabs.count)
                height: row.height
                focusPolicy: Qt.NoFocus
                onClicked: bar.screenState.browser.tabIndex = index
                background: Rectangle {
                    anchors.fill: parent
                    anchors.margins: 6
                    radius: 8
                    color: bar.activeFocus && tab.selected ? Qt.rgba(1, 1, 1, 0.10)
                         : tab.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
                }
                contentItem: Label {
                    text: tab.modelData
                    font.pixelSize: 15
                    font.bold: tab.selected
                    color: tab.selected ? "white" : Theme.mutedText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
        }
    }
    Rectangle {
        objectName: "tabIndicator"
        height: 3
        radius: 1.5
        width: row.width / Math.max(1, tabs.count) * 0.6
        x: (row.width / Math.max(1, tabs.count)) * (bar.screenState.browser.tabIndex + 0.2)
        anchors.bottom: parent.bottom
        color: bar.accent
        Behavior on x { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
    }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.outline; z: -1 }

    Keys.onLeftPressed: if (screenState.browser.tabIndex > 0) screenState.browser.tabIndex = screenState.browser.tabIndex - 1
    Keys.onRightPressed: if (screenState.browser.tabIndex < tabs.count - 1) screenState.browser.tabIndex = screenState.browser.tabIndex + 1
    Keys.onDownPressed: bar.downRequested()
    Keys.onUpPressed: bar.upRequested()
}
