import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Community

// "我的好友短码" in a bottom sheet: the user's own code in large figures, "复制" to the clipboard
// and "刷新短码" for a new one. The code is fetched when the sheet opens; a failure shows its
// message in place of the code, and "刷新短码" tries again.
ColumnLayout {
    id: content
    // The sheet's name to a screen reader.
    readonly property string sheetTitle: "我的好友短码"

    // What its controller works on, given by whoever builds the screen.
    required property BackendApiService backendApi
    required property BackgroundTasks tasks
    // Given by showAppModalSheet.
    property var sheet: null
    readonly property alias controller: codes

    function copy() {
        if (!codes.canCopy)
            return;
        if (Clipboard.setText(codes.friendCode))
            AppToast.info(content, "已复制到剪贴板");
        else
            AppToast.error(content, "复制失败，请选中短码手动复制");
    }

    objectName: "myFriendCodeSheet"
    spacing: 0

    FriendCodeController {
        id: codes
        backendApi: content.backendApi
        tasks: content.tasks
    }

    AppText {
        Layout.fillWidth: true
        Layout.topMargin: 4
        textStyle: AppTheme.titleLarge
        text: "我的好友短码"
    }

    Item {
        Layout.fillWidth: true
        Layout.topMargin: 16
        Layout.bottomMargin: 20
        implicitHeight: Math.max(56, codeText.implicitHeight, message.implicitHeight)

        BusyIndicator {
            objectName: "codeSpinner"
            anchors.centerIn: parent
            visible: codes.loading
            running: visible && OnScreen.shown
        }
        AppText {
            id: message
            objectName: "codeMessage"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: !codes.loading && (codes.errorMessage !== "" || codes.friendCode === "")
            textStyle: AppTheme.bodyMedium
            text: codes.errorMessage !== "" ? codes.errorMessage : "服务器没有给出好友短码，可点「刷新短码」再试"
        }
        TextEdit {
            id: codeText
            objectName: "codeText"
            anchors.centerIn: parent
            visible: !codes.loading && codes.errorMessage === "" && codes.friendCode !== ""
            text: codes.friendCode
            readOnly: true
            selectByMouse: true
            font.family: AppFonts.monoFamily
            font.bold: true
            font.pixelSize: 36
            font.letterSpacing: 6
            color: AppColors.textPrimary
            selectionColor: AppColors.primaryLight
            selectedTextColor: AppColors.primaryDark
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        Button {
            id: closeButton
            objectName: "closeButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            flat: true
            topInset: 0
            bottomInset: 0
            topPadding: 14
            bottomPadding: 14
            text: "关闭"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            contentItem: Text {
                text: closeButton.text
                font: closeButton.font
                color: AppColors.textSecondary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: AppTheme.buttonRadius
                color: closeButton.down ? AppColors.surfaceMuted : "transparent"
                border.width: 1
                border.color: AppColors.divider
            }
            onClicked: {
                if (content.sheet)
                    content.sheet.done(undefined);
            }
        }
        AppButton {
            objectName: "copyButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "复制"
            enabled: codes.canCopy
            onClicked: content.copy()
        }
    }

    AppTextButton {
        objectName: "rotateButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 6
        text: "刷新短码"
        enabled: !codes.loading
        onClicked: codes.rotate()
    }
}
