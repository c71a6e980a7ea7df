import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The guide's header: its title and the day shown, the refresh's progress or
// why the guide is unavailable, "Tentar novamente", "Atualizar guia" and the
// close button. Left/Right move between the buttons.
Rectangle {
    id: header
    required property GuideGrid grid
    required property color accent
    signal closeRequested()
    // Down from a button (to the groups), Esc on one (to the grid).
    signal toGroups()
    signal toGrid()
    // Up from the groups reaches "Atualizar guia".
    function focusButtons() { refreshButton.forceActiveFocus() }

    height: 52
    color: Theme.titleBar
    Label {
        id: titleLabel
        objectName: "guideTitle"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        text: "Guia de Programação"
        color: "white"
        font.pixelSize: 19
        font.bold: true
    }
    Label {
        id: dayLabel
        objectName: "guideDayLabel"
        anchors.left: titleLabel.right
        anchors.leftMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        text: header.grid.dayLabel
        color: header.accent
        font.pixelSize: 16
        font.bold: true
    }
    Row {
        id: statusRow
        anchors.left: dayLabel.right
        anchors.leftMargin: 24
        anchors.right: buttons.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        visible: header.grid.busy
        ProgressBar {
            objectName: "guideProgress"
            width: 160
            anchors.verticalCenter: parent.verticalCenter
            from: 0
            to: 1
            value: Math.max(0, header.grid.progressValue)
            indeterminate: header.grid.progressValue < 0
            Material.accent: header.accent
        }
        Label {
            objectName: "guideProgressText"
            width: statusRow.width - 170
            anchors.verticalCenter: parent.verticalCenter
            text: header.grid.progressText
            color: Theme.secondaryText
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }
    Row {
        anchors.left: dayLabel.right
        anchors.leftMargin: 24
        anchors.right: buttons.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        visible: !header.grid.busy && header.grid.errorText !== ""
        Icon { name: "error_outline"; size: 20; color: Theme.warning; anchors.verticalCenter: parent.verticalCenter }
        Label {
            objectName: "guideErrorText"
            width: Math.min(implicitWidth, parent.width - 30)
            anchors.verticalCenter: parent.verticalCenter
            text: header.grid.errorText
            color: Theme.warning
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Button {
            id: retryButton
            objectName: "guideRetryButton"
            visible: !header.grid.busy && header.grid.errorText !== ""
            text: "Tentar novamente"
            flat: true
            Material.foreground: Theme.warning
            onClicked: header.grid.refresh()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onDownPressed: header.toGroups()
            Keys.onRightPressed: refreshButton.forceActiveFocus()
            Keys.onEscapePressed: header.toGrid()
        }
        Button {
            id: refreshButton
            objectName: "guideRefreshButton"
            text: "Atualizar guia"
            flat: true
            enabled: !header.grid.busy
            Material.foreground: "white"
            onClicked: header.grid.refresh()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onDownPressed: header.toGroups()
            Keys.onLeftPressed: if (retryButton.visible) retryButton.forceActiveFocus()
            Keys.onRightPressed: closeButton.forceActiveFocus()
            Keys.onEscapePressed: header.toGrid()
        }
        ToolButton {
            id: closeButton
            objectName: "guideCloseButton"
            width: 40
            height: 40
            contentItem: Icon { name: "close"; size: 22; color: "white" }
            onClicked: header.closeRequested()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onDownPressed: header.toGroups()
            Keys.onLeftPressed: refreshButton.forceActiveFocus()
            Keys.onEscapePressed: header.toGrid()
            background: Rectangle {
                radius: width / 2
                color: closeButton.hovered ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
                border.width: closeButton.activeFocus ? 2 : 0
                border.color: "white"
            }
        }
    }
}
