import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Settings

// "🤖 AI 服务": the assistant's API key (typed into a password field, kept only in the system's
// credential store; the card never shows a stored key, only whether one is set), the switch for
// the backend's proxy, and the address of the AI service. The chat uses them from its next start.
SettingsCard {
    id: card

    // What its controller works on, given by whoever builds the screen.
    required property PreferenceStore prefs
    required property SecureStore secureStore
    required property BackgroundTasks tasks
    readonly property alias controller: ai

    emoji: "🤖"
    title: "AI 服务"

    AiSettingsController {
        id: ai
        prefs: card.prefs
        secureStore: card.secureStore
        tasks: card.tasks
        onFinished: (kind, message) => {
            if (kind === "success") AppToast.success(card, message);
            else if (kind === "error") AppToast.error(card, message);
            else AppToast.info(card, message);
            if (kind !== "error")
                keyField.clear();
        }
    }

    AppText {
        Layout.fillWidth: true
        textStyle: AppTheme.bodyMedium
        text: "AI 助手直接连接服务时使用你的 API Key；密钥只保存在系统钥匙串中"
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 14
        spacing: 8
        AppText {
            Layout.fillWidth: true
            textStyle: AppTheme.bodyLarge
            text: "API Key"
        }
        Rectangle {
            objectName: "keyStatus"
            implicitWidth: statusText.implicitWidth + 20
            implicitHeight: 26
            radius: 13
            color: ai.hasKey ? AppColors.withAlpha(AppColors.success, 0.14) : AppColors.surfaceMuted
            AppText {
                id: statusText
                objectName: "keyStatusText"
                anchors.centerIn: parent
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: ai.hasKey ? AppColors.success : AppColors.textHint
                text: ai.hasKey ? "已设置" : "未设置"
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 8
        TextField {
            id: keyField
            objectName: "apiKeyField"
            Accessible.name: "API Key"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            placeholderText: ai.hasKey ? "输入新的 Key 以替换" : "粘贴 API Key"
            onAccepted: ai.saveKey(text)
        }
        AppButton {
            objectName: "saveKeyButton"
            text: "保存"
            enabled: !ai.busy && keyField.text.trim().length > 0
            onClicked: ai.saveKey(keyField.text)
        }
    }
    AppTextButton {
        objectName: "removeKeyButton"
        Layout.alignment: Qt.AlignRight
        visible: ai.hasKey
        enabled: !ai.busy
        text: "删除已保存的 Key"
        textColor: AppColors.destructive
        onClicked: {
            AppDialogs.showAppConfirmDialog(card, "删除 API Key", "删除后，AI 助手只能通过后端代理使用。确定删除吗？",
                                            "删除", { isDestructive: true }).then(ok => {
                if (ok === true && card)
                    ai.removeKey();
            });
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.bottomMargin: 6
        implicitHeight: 1
        color: AppColors.divider
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText { textStyle: AppTheme.bodyLarge; font.weight: Font.DemiBold; text: "使用后端代理" }
            AppText {
                Layout.fillWidth: true
                textStyle: AppTheme.bodySmall
                text: "已连接润汀记服务器时，通过服务器使用 AI，无需自己的 Key"
            }
        }
        AppSwitch {
            objectName: "proxySwitch"
            Accessible.name: "使用后端代理"
            checked: ai.useBackendProxy
            onToggled: ai.useBackendProxy = checked
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.bottomMargin: 10
        implicitHeight: 1
        color: AppColors.divider
    }

    AppText { textStyle: AppTheme.bodyLarge; text: "服务地址" }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 8
        TextField {
            id: urlField
            objectName: "baseUrlField"
            Accessible.name: "服务地址"
            Layout.fillWidth: true
            text: ai.baseUrl
            placeholderText: ai.defaultBaseUrl
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            onAccepted: urlSave.clicked()
        }
        AppButton {
            id: urlSave
            objectName: "saveUrlButton"
            text: "保存"
            onClicked: {
                const error = ai.saveBaseUrl(urlField.text);
                urlError.text = error;
                if (error === "") {
                    urlField.text = Qt.binding(() => ai.baseUrl);
                    AppToast.success(card, ai.baseUrl === "" ? "已恢复默认服务地址" : "服务地址已保存");
                }
            }
        }
    }
    AppText {
        id: urlError
        objectName: "baseUrlError"
        Layout.fillWidth: true
        Layout.topMargin: 4
        textStyle: AppTheme.bodySmall
        color: AppColors.error
        visible: text.length > 0
    }
    AppText {
        Layout.fillWidth: true
        Layout.topMargin: 4
        textStyle: AppTheme.bodySmall
        text: "留空则使用默认地址 " + ai.defaultBaseUrl
    }
}
