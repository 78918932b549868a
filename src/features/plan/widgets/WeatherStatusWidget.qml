import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Plan

// The weather part of the plan inputs, by the provider's state: a spinner while loading; the
// error with the city search under it; nothing without weather; otherwise the weather with a
// place chip that opens and closes the city search.
ColumnLayout {
    id: view

    required property PlanProvider planProvider
    required property PlanController controller

    // Whether the city search row is open under the weather.
    property bool searchOpen: false

    readonly property string status: controller.status
    readonly property var weather: planProvider.weather
    readonly property bool showWeather: status !== "loadingWeather" && status !== "weatherError" && !!weather

    objectName: "weatherStatusWidget"
    spacing: 10

    // Halves away from zero, as the figures are rounded everywhere else.
    function whole(value) {
        return Math.sign(value) * Math.round(Math.abs(value));
    }

    // A successful city search ends in inputReady: the open row closes by itself.
    Connections {
        target: view.planProvider
        function onChanged() {
            if (view.controller.status === "inputReady" && view.searchOpen)
                view.searchOpen = false;
        }
    }

    Rectangle {
        objectName: "weatherLoading"
        visible: view.status === "loadingWeather"
        Layout.fillWidth: true
        implicitHeight: 48
        radius: 12
        color: AppColors.surfaceMuted
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 14
            spacing: 10
            BusyIndicator {
                running: OnScreen.shown
                implicitWidth: 18
                implicitHeight: 18
                padding: 0
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                textStyle: AppTheme.bodyMedium
                text: "正在获取天气..."
            }
        }
    }

    Rectangle {
        objectName: "weatherErrorBox"
        visible: view.status === "weatherError"
        Layout.fillWidth: true
        implicitHeight: errorRow.implicitHeight + 24
        radius: 12
        color: AppColors.surfaceMuted
        RowLayout {
            id: errorRow
            anchors.verticalCenter: parent.verticalCenter
            x: 14
            width: parent.width - 28
            spacing: 8
            AppIcon {
                name: "location_off"
                size: 18
                color: AppColors.warning
            }
            AppText {
                objectName: "weatherErrorText"
                Layout.fillWidth: true
                textStyle: AppTheme.bodyMedium
                color: AppColors.warning
                text: view.planProvider.errorMessage || "定位失败"
            }
        }
    }

    Rectangle {
        objectName: "weatherBox"
        visible: view.showWeather
        Layout.fillWidth: true
        implicitHeight: weatherRow.implicitHeight + 24
        radius: 12
        color: AppColors.surfaceMuted

        RowLayout {
            id: weatherRow
            anchors.verticalCenter: parent.verticalCenter
            x: 14
            width: parent.width - 28
            spacing: 12

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "weatherIcon"
                text: view.controller.weatherIcon
                font.pixelSize: 34
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    spacing: 6
                    AppText {
                        objectName: "temperatureText"
                        Layout.alignment: Qt.AlignBaseline
                        textStyle: AppTheme.titleLarge
                        text: view.weather ? view.whole(view.weather.temperature) + "℃" : ""
                    }
                    AppText {
                        objectName: "apparentText"
                        Layout.alignment: Qt.AlignBaseline
                        textStyle: AppTheme.bodySmall
                        text: view.weather ? "体感 " + view.whole(view.weather.apparentTemp) + "℃" : ""
                    }
                }
                AppText {
                    objectName: "humidityText"
                    Layout.fillWidth: true
                    textStyle: AppTheme.bodyMedium
                    text: view.weather ? "湿度 " + view.whole(view.weather.humidity) + "%  ·  "
                                         + view.weather.description : ""
                }
            }
            Rectangle {
                objectName: "placeChip"
                implicitWidth: placeRow.implicitWidth + 16
                implicitHeight: placeRow.implicitHeight + 10
                radius: implicitHeight / 2
                color: AppColors.surface
                border.width: 1
                border.color: AppColors.divider
                Row {
                    id: placeRow
                    anchors.centerIn: parent
                    spacing: 2
                    AppIcon {
                        name: "location"
                        size: 14
                        color: AppColors.primary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "placeText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: view.planProvider.cityName || "自动定位"
                        color: AppColors.textPrimary
                        font.pixelSize: 12
                    }
                    AppIcon {
                        objectName: "placeArrow"
                        name: view.searchOpen ? "expand_less" : "expand_more"
                        size: 16
                        color: AppColors.textSecondary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapArea {
                    radius: parent.radius !== undefined ? parent.radius : 8
                    objectName: "placeChipArea"
                    Accessible.name: view.planProvider.cityName || "自动定位"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.searchOpen = !view.searchOpen
                }
            }
        }
    }

    // One search row for both places it appears, so the typed name survives a failed search.
    CitySearchRow {
        id: searchRow
        objectName: "citySearchRow"
        readonly property bool shown: view.status === "weatherError" || (view.showWeather && view.searchOpen)
        Layout.fillWidth: true
        controller: view.controller
        visible: opacity > 0
        opacity: shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
    }
}
