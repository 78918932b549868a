import QtQuick
import Tidelo.Common

// One choice list as pills that wrap onto further rows: the selected pill is filled with the
// accent and has white, bolder text; the others are muted. Tapping a pill emits chosen(option);
// to a screen reader and the keyboard they are a group of radio buttons (see ChoiceChip).
Flow {
    id: chips

    property var options: []
    property string selected
    signal chosen(string option)

    spacing: 8

    Repeater {
        model: chips.options

        delegate: ChoiceChip {
            required property string modelData

            objectName: "chip_" + modelData
            text: modelData
            selected: modelData === chips.selected
            onClicked: chips.chosen(modelData)
        }
    }
}
