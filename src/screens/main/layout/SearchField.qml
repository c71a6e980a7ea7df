import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The search field. Its text lives in the screen state, so it survives a
// change of layout. Esc empties it, or leaves it when it is already empty.
FocusScope {
    id: root
    required property PlayerScreenState screenState
    property bool compact: false
    signal leaveRequested()
    signal downRequested()
    signal upRequested()

    implicitHeight: compact ? 40 : 48
    function focusField() { field.forceActiveFocus(Qt.ShortcutFocusReason) }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: field.activeFocus ? Theme.surfaceFocus : Theme.surfaceRaised
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? root.screenState.browser.providerColor : Theme.outline
    }
    Icon {
        id: searchIcon
        anchors.left: parent.left
        anchors.leftMargin: root.compact ? 12 : 16
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        size: root.compact ? 18 : 22
        color: field.activeFocus ? "white" : Theme.mutedText
    }
    TextField {
        id: field
        objectName: "searchField"
        anchors.left: searchIcon.right
        anchors.leftMargin: 8
        anchors.right: clearButton.visible ? clearButton.left : parent.right
        anchors.rightMargin: clearButton.visible ? 0 : 16
        anchors.verticalCenter: parent.verticalCenter
        focus: true
        placeholderText: "Pesquisar..."
        placeholderTextColor: Theme.mutedText
        color: "white"
        font.pixelSize: root.compact ? 14 : 16
        selectByMouse: true
        background: null
        topPadding: 0
        bottomPadding: 0
        leftPadding: 0
        rightPadding: 0
        Material.accent: root.screenState.browser.providerColor
        text: root.screenState.browser.searchText
        onTextChanged: if (text !== root.screenState.browser.searchText) root.screenState.browser.searchText = text
        Keys.onEscapePressed: event => {
            if (text !== "")
                root.screenState.browser.clearSearch()
            else
                root.leaveRequested()
        }
        Keys.onDownPressed: root.downRequested()
        Keys.onUpPressed: root.upRequested()
        Keys.onReturnPressed: root.downRequested()
        Keys.onEnterPressed: root.downRequested()
    }
    ToolButton {
        id: clearButton
        objectName: "searchClear"
        visible: root.screenState.browser.searchQuery !== ""
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: root.compact ? 34 : 40
        height: width
        focusPolicy: Qt.NoFocus
        icon.source: ""
        contentItem: Icon { name: "clear"; size: root.compact ? 18 : 20; color: "white" }
        onClicked: {
            root.screenState.browser.clearSearch()
            field.forceActiveFocus()
        }
    }
}
