import QtQuick
import QtQuick.Controls
import Zelmora

// The main screen. It receives the management server's whole approval answer.
Rectangle {
    id: screen
    objectName: "playerScreen"
    property string approvalJson: ""
    color: Theme.background

    LoadingWidget {
        objectName: "playerScreenLoading"
        anchors.fill: parent
        message: "Carregando conteúdo..."
        color: Theme.primary
    }
}
