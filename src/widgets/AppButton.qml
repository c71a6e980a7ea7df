import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A button that works from the keyboard: Tab or arrows move, Enter or Space activate.
Button {
    id: control
    property string iconName: ""
    property color fillColor: "transparent"
    property color textColor: "white"
    property bool outlined: false

    focusPolicy: Qt.StrongFocus
    text: ""
    Material.background: outlined ? "transparent" : fillColor
    Material.foreground: textColor
    highlighted: false
    flat: outlined
    leftPadding: 20
    rightPadding: 20

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Icon {
            visible: control.iconName !== ""
            name: control.iconName
            size: 18
            color: control.textColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: control.text
            color: control.textColor
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    }
    background: Rectangle {
        implicitHeight: 44
        implicitWidth: 120
        radius: 8
        color: control.outlined ? "transparent" : Qt.darker(control.fillColor, control.down ? 1.3 : 1.0)
        border.width: control.outlined || control.activeFocus ? 2 : 0
        border.color: control.activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.35)
    }

    // A held key activates once.
    Keys.onReturnPressed: event => { if (!event.isAutoRepeat) clicked() }
    Keys.onEnterPressed: event => { if (!event.isAutoRepeat) clicked() }
    Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    Keys.onRightPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
    Keys.onLeftPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
}
