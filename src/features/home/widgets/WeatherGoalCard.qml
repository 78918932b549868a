import QtQuick
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Home

// The weather and the weather-adjusted goal on the home tab: a loading line while the weather
// load runs, a line saying there is no weather when it finished without any, otherwise the
// weather row and, when the suggested goal differs from the daily goal, the suggestion with
// "采纳建议". It has no state of its own and follows the home controller.
GlassCard {
    id: card

    required property HomeController controller

    // The spinner (Quick Controls' busy indicator) waits for the window's first frame, which
    // comes before any network and so usually says "loading": that frame needs no Quick Controls.
    readonly property FirstFrameGate _drawn: FirstFrameGate {
        window: card.Window.window
    }

    ColumnLayout {
        spacing: 12
        width: card.availableWidth

        // The section title; the no-weather card shows its line in the title's place.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Rectangle {
                objectName: "accentBar"
                implicitWidth: 4
                implicitHeight: 18
                radius: 2
                color: AppColors.primary
            }
            // Built with the weather: the first frame, before any network, has none.
            Loader {
                Layout.fillWidth: true
                active: card.controller.weatherState === "weather"
                visible: active
                sourceComponent: AppText {
                    objectName: "weatherCardTitle"
                    textStyle: AppTheme.titleMedium
                    color: AppColors.textPrimary
                    text: "天气 & AI 建议"
                }
            }
            AppText {
                objectName: "weatherStatusText"
                Layout.fillWidth: true
                visible: card.controller.weatherState !== "weather"
                textStyle: AppTheme.bodyMedium
                text: card.controller.weatherState === "none" ? "暂无天气数据（位置权限未开启或网络不可用）"
                                                    : "天气数据加载中..."
            }
            Loader {
                active: card.controller.weatherState === "loading" && card._drawn.passed
                visible: active
                source: "WeatherSpinner.qml"
            }
        }

        // The forecast and the suggestion, built once there is weather to show: never for the
        // first frame, which comes before any network.
        Loader {
            Layout.fillWidth: true
            active: card.controller.weatherState === "weather"
            visible: active
            sourceComponent: ColumnLayout {
                spacing: 12

                RowLayout {
                    objectName: "weatherRow"
                    Layout.fillWidth: true
                    spacing: 12

                    Emoji {
                        objectName: "weatherIcon"
                        text: card.controller.weatherIcon
                        pixelSize: 36
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText {
                            objectName: "weatherSummary"
                            Layout.fillWidth: true
                            textStyle: AppTheme.titleLarge
                            text: card.controller.weatherSummary
                        }
                        AppText {
                            objectName: "weatherDetail"
                            Layout.fillWidth: true
                            textStyle: AppTheme.bodyMedium
                            text: card.controller.weatherDetail
                        }
                    }
                }

                Rectangle {
                    objectName: "suggestionBox"
                    visible: card.controller.showSuggestion
                    Layout.fillWidth: true
                    implicitHeight: suggestion.implicitHeight + 24
                    radius: 12
                    color: AppColors.primaryLight

                    ColumnLayout {
                        id: suggestion
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Emoji {
                                text: "🤖"
                                pixelSize: 16
                            }
                            AppText {
                                objectName: "suggestionText"
                                Layout.fillWidth: true
                                text: card.controller.suggestionText
                                color: AppColors.primary
                                font.weight: Font.Bold
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                objectName: "suggestionArrow"
                                text: card.controller.suggestionAbove ? "↑" : "↓"
                                color: card.controller.suggestionAbove ? AppColors.warning : AppColors.success
                                font.pixelSize: 18
                                font.bold: true
                            }
                        }
                        AppText {
                            objectName: "explanationText"
                            Layout.fillWidth: true
                            visible: text.length > 0
                            textStyle: AppTheme.bodySmall
                            color: AppColors.textSecondary
                            text: card.controller.explanation
                        }
                        AppButton {
                            objectName: "adoptButton"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 32
                            topPadding: 0
                            bottomPadding: 0
                            font.pixelSize: 13
                            text: "采纳建议"
                            onClicked: card.controller.adoptDynamicGoal()
                        }
                    }
                }
            }
        }
    }
}
