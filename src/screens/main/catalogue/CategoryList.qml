import QtQuick
import QtQuick.Controls
import Zelmora

// The landscape category column: a heading on the accent colour and the
// selectors of the current tab. Up and Down move, Enter chooses, Right goes
// to the content list; H hides or shows the category, B locks or unlocks it.
FocusScope {
    id: root
    required property PlayerScreenState screenState
    signal rightRequested()
    signal upRequested()
    function focusList() { list.forceActiveFocus(Qt.TabFocusReason) }

    Rectangle {
        id: heading
        objectName: "categoriesHeading"
        width: parent.width
        height: 44
        color: root.screenState.browser.providerColor
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Icon { name: "category"; size: 20; color: "white"; anchors.verticalCenter: parent.verticalCenter }
            Label {
                text: "Categorias"
                color: "white"
                font.pixelSize: 15
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    ListView {
        id: list
        objectName: "categoryList"
        anchors.top: heading.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
        clip: true
        activeFocusOnTab: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.screenState.selectorModel
        ScrollBar.vertical: ThinScrollBar { objectName: "categoryScrollBar" }

        function choose(i) {
            const id = root.screenState.selectorModel.idAt(i)
            if (id !== "")
                root.screenState.browser.select(id)
        }
        Keys.onReturnPressed: choose(currentIndex)
        Keys.onEnterPressed: choose(currentIndex)
        Keys.onSpacePressed: choose(currentIndex)
        Keys.onRightPressed: root.rightRequested()
        Keys.onPressed: event => {
            const id = root.screenState.selectorModel.idAt(currentIndex)
            if (id === "" || event.modifiers !== Qt.NoModifier)
                return
            if (event.key === Qt.Key_H) {
                root.screenState.browser.toggleHidden(id)
                event.accepted = true
            } else if (event.key === Qt.Key_B) {
                root.screenState.browser.toggleLock(id)
                event.accepted = true
            }
        }
        Keys.onUpPressed: {
            if (currentIndex > 0)
                decrementCurrentIndex()
            else
                root.upRequested()
        }

        delegate: AbstractButton {
            id: entry
            required property int index
            required property string selectorId
            required property string listName
            required property bool selected
            readonly property bool focused: list.activeFocus && list.currentIndex === index
            objectName: "category_" + selectorId
            text: listName
            width: ListView.view.width
            height: Math.max(48, name.implicitHeight + 20)
            focusPolicy: Qt.NoFocus
            // The keyboard starts from the chosen entry.
            onSelectedChanged: if (selected) list.currentIndex = index
            Component.onCompleted: if (selected) list.currentIndex = index
            onClicked: {
                list.currentIndex = index
                root.screenState.browser.select(selectorId)
            }
            background: Rectangle {
                color: entry.selected ? Qt.rgba(root.screenState.browser.providerColor.r, root.screenState.browser.providerColor.g,
                                                root.screenState.browser.providerColor.b, 0.22)
                     : entry.focused ? Theme.surfaceFocus
                     : entry.hovered ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
                border.width: entry.focused ? 1 : 0
                border.color: Qt.rgba(1, 1, 1, 0.6)
                Rectangle {
                    objectName: "categoryMark_" + entry.selectorId
                    visible: entry.selected
                    width: 4
                    height: parent.height
                    color: root.screenState.browser.providerColor
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Qt.rgba(1, 1, 1, 0.05)
                }
            }
            contentItem: Label {
                id: name
                leftPadding: 10
                rightPadding: 6
                text: entry.text
                color: entry.selected ? "white" : Theme.secondaryText
                font.pixelSize: 14
                font.bold: entry.selected
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
