import QtQuick
import QtQuick.Layouts
import Tidelo.Common

// One result of the output log: the status mark, the message, the time, and the detail (when
// there is one) in a box below, line breaks kept.
Rectangle {
    id: item

    required property var result

    implicitHeight: column.implicitHeight + 16
    radius: 10
    color: AppColors.surfaceMuted

    ColumnLayout {
        id: column
        x: 10
        y: 8
        width: item.width - 20
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            AppText {
                objectName: "resultMark"
                Layout.alignment: Qt.AlignTop
                textStyle: AppTheme.bodyMedium
                text: item.result.mark
            }
            AppText {
                objectName: "resultMessage"
                Layout.fillWidth: true
                textStyle: AppTheme.bodyMedium
                color: AppColors.textPrimary
                text: item.result.message
            }
            MonoText {
                objectName: "resultTime"
                Layout.alignment: Qt.AlignTop
                font.pixelSize: 10
                font.weight: AppFonts.monoRegular
                color: AppColors.textHint
                text: item.result.time
            }
        }
        Rectangle {
            Layout.fillWidth: true
            visible: item.result.detail !== ""
            implicitHeight: detailText.implicitHeight + 12
            radius: 6
            color: AppColors.surface

            TextEdit {
                id: detailText
                objectName: "resultDetail"
                x: 8
                y: 6
                width: parent.width - 16
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: AppFonts.monoFamily
                font.weight: AppFonts.monoRegular
                font.pixelSize: 10
                color: AppColors.textSecondary
                text: item.result.detail
            }
        }
    }
}
