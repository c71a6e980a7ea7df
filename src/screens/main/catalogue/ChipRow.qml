import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// The category chips of the current tab, scrolling sideways. Left and Right
// move along the row, Enter chooses; H hides or shows the category, B locks
// or unlocks it.
ListView {
    id: chips
    objectName: "chipRow"
    required property PlayerScreenState screenState
    signal upRequested()
    signal downRequested()

    orientation: ListView.Horizontal
    spacing: 8
    leftMargin: 12
    rightMargin: 12
    implicitHeight: 52
    clip: true
    activeFocusOnTab: true
    keyNavigationEnabled: true
    highlightFollowsCurrentItem: false
    boundsBehavior: Flickable.StopAtBounds
    model: screenState.selectorModel

    function choose(i) {
        const id = screenState.selectorModel.idAt(i)
        if (id !== "")
            screenState.browser.select(id)
    }
    Keys.onReturnPressed: choose(currentIndex)
    Keys.onEnterPressed: choose(currentIndex)
    Keys.onSpacePressed: choose(currentIndex)
    Keys.onUpPressed: upRequested()
    Keys.onDownPressed: downRequested()
    Keys.onPressed: event => {
        const id = screenState.selectorModel.idAt(currentIndex)
        if (id === "" || event.modifiers !== Qt.NoModifier)
            return
        if (event.key === Qt.Key_H) {
            screenState.browser.toggleHidden(id)
            event.accepted = true
        } else if (event.key === Qt.Key_B) {
            screenState.browser.toggleLock(id)
            event.accepted = true
        }
    }

    delegate: AbstractButton {
        id: chip
        required property int index
        required property string selectorId
        required property string chipName
        required property int count
        required property bool loading
        required property bool selected
        readonly property bool focused: chips.activeFocus && chips.currentIndex === index
        objectName: "chip_" + selectorId
        height: 36
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        focusPolicy: Qt.NoFocus
        leftPadding: 14
        rightPadding: count >= 0 ? 6 : 14
        // The keyboard starts from the chosen chip.
        onSelectedChanged: if (selected) chips.currentIndex = index
        Component.onCompleted: if (selected) chips.currentIndex = index
        onClicked: {
            chips.currentIndex = index
            chips.screenState.browser.select(selectorId)
        }
        background: Rectangle {
            radius: height / 2
            color: chip.selected ? chips.screenState.browser.providerColor
                 : chip.hovered ? Theme.surfaceFocus : Theme.surfaceRaised
            border.width: chip.focused ? 2 : (chip.selected ? 0 : 1)
            border.color: chip.focused ? "white" : Theme.outline
        }
        contentItem: Row {
            spacing: 6
            BusyIndicator {
                objectName: "chipSpinner_" + chip.selectorId
                visible: chip.loading
                running: chip.loading
                width: 16
                height: 16
                padding: 0
                anchors.verticalCenter: parent.verticalCenter
                Material.accent: chip.selected ? "white" : chips.screenState.browser.providerColor
            }
            Label {
                text: chip.chipName
                color: "white"
                font.pixelSize: 14
                font.bold: chip.selected
                anchors.verticalCenter: parent.verticalCenter
            }
            Rectangle {
                visible: chip.count >= 0
                anchors.verticalCenter: parent.verticalCenter
                height: 22
                width: Math.max(height, badgeText.implicitWidth + 12)
                radius: height / 2
                color: chip.selected ? Qt.rgba(0, 0, 0, 0.25) : Qt.rgba(1, 1, 1, 0.10)
                Label {
                    id: badgeText
                    objectName: "chipCount_" + chip.selectorId
                    anchors.centerIn: parent
                    text: chip.count
                    color: "white"
                    font.pixelSize: 12
                    font.bold: true
                }
            }
        }
    }
}
