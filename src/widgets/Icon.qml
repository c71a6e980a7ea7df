import QtQuick

// A glyph icon by name, drawn with the system fonts.
Text {
    id: icon
    property string name: ""
    property real size: 24
    readonly property var glyphs: ({
        "live_tv": "📺", "error": "⛔", "warning": "⚠", "refresh": "⟳", "settings": "⚙",
        "verified": "✔", "app_registration": "📝", "security": "🔒", "restart": "↺",
        "info": "ℹ", "check": "✓", "copy": "⧉", "close": "✕", "phone": "📱", "person": "👤",
        "admin": "🛡", "key": "🔑", "touch": "👆"
    })
    text: glyphs[name] !== undefined ? glyphs[name] : name
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
