import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmora

// A plain application view in the toolkit's default theme holding only the
// registration screen.
Page {
    id: root
    objectName: "configureView"
    signal playerRequested(string approvalJson)
    Material.theme: Material.Light

    DeviceRegistrationScreen {
        anchors.fill: parent
        onPlayerRequested: json => root.playerRequested(json)
    }
}
