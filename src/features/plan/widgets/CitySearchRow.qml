import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Plan

// A city name field and a search button. Enter or the button runs `controller.searchCity` with
// the text (which trims it and ignores a blank one); the field keeps what was typed.
RowLayout {
    id: row

    required property PlanController controller
    readonly property alias field: cityField

    spacing: 8

    function search() {
        row.controller.searchCity(cityField.text);
    }

    TextField {
        id: cityField
        objectName: "cityField"
        Accessible.name: "城市名"
        Layout.fillWidth: true
        placeholderText: "输入城市名，如：上海"
        font.pixelSize: 14
        onAccepted: row.search()
    }
    Rectangle {
        objectName: "citySearchButton"
        implicitWidth: 44
        implicitHeight: 44
        radius: 12
        color: searchArea.pressed ? AppColors.primaryDark : AppColors.primary
        AppIcon {
            anchors.centerIn: parent
            name: "search"
            size: 22
            color: "#FFFFFF"
        }
        TapArea {
            radius: parent.radius !== undefined ? parent.radius : 8
            id: searchArea
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            Accessible.name: "搜索"
            onClicked: row.search()
        }
    }
}
