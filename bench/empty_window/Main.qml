import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    objectName: "emptyWindow"
    width: 1280
    height: 720
    visible: true
    title: "Empty window"
    Material.theme: Material.Dark

    Label {
        anchors.centerIn: parent
        text: "Empty window"
    }
}
