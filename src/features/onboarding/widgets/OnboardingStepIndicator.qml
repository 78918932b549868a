import QtQuick
import QtQuick.Layouts
import Tidelo.Common

// Four equal bars side by side; bar i is accent when i <= current, otherwise divider grey.
RowLayout {
    id: indicator

    property int current: 0
    property int count: 4

    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: "第 " + (current + 1) + " 步，共 " + count + " 步"

    Repeater {
        model: indicator.count
        delegate: Rectangle {
            required property int index
            objectName: "stepBar" + index
            Layout.fillWidth: true
            Layout.preferredHeight: 4
            radius: 2
            color: index <= indicator.current ? AppColors.primary : AppColors.divider
            Behavior on color { ColorAnimation { duration: 200 } }
        }
    }
}
