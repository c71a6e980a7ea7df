import QtQuick
import "icons.js" as Icons

// An icon by its standard name, in any colour. Names without an outline are
// drawn as a glyph of the system fonts.
Item {
    id: icon
    property string name: ""
    property real size: 24
    property color color: "white"
    readonly property string source: Icons.source(name, color)
    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.fill: parent
        visible: icon.source !== ""
        source: icon.source
        sourceSize: Qt.size(Math.ceil(icon.size * 2), Math.ceil(icon.size * 2))
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
    Text {
        anchors.centerIn: parent
        visible: icon.source === ""
        text: icon.source !== "" ? "" : Icons.glyph(icon.name)
        color: icon.color
        font.pixelSize: icon.size
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
