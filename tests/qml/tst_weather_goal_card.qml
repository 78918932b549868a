import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

// The weather goal card on a real UserProvider; the forecast comes from a fake service on
// 127.0.0.1 (or from nowhere, for the no-weather case).
TestCase {
    id: test
    name: "WeatherGoalCard"
    when: windowShown
    visible: true  // the screens are drawn and clicked inside the test case
    width: 420
    height: 600

    Component {
        id: fixtureComponent
        UserFixture {}
    }
    Component {
        id: cardComponent
        WeatherGoalCard { width: 388 }
    }

    function child(item, name) {
        const found = findChild(item, name);
        verify(found, "no " + name);
        return found;
    }
    function makeCard(user) {
        const card = createTemporaryObject(cardComponent, test, { controller: user.given(["homeController"]).homeController });
        verify(card);
        return card;
    }
    function userWith(profile) {
        const user = fixtureComponent.createObject(test);
        user.setProfile(profile);
        return user;
    }

    function test_loading_then_no_weather() {
        const user = userWith({ dailyGoalMl: 2000 });
        user.load();  // the weather load is not started: still "loading"
        let card = makeCard(user);
        compare(child(card, "weatherStatusText").text, "天气数据加载中...");
        // The spinner comes with the window's next frame.
        tryVerify(() => findChild(card, "weatherSpinner") !== null && findChild(card, "weatherSpinner").visible);
        // The forecast and the suggestion are not built without weather.
        verify(!findChild(card, "weatherRow"));
        verify(!findChild(card, "suggestionBox"));

        // Another core (this one's card would outlive its controller when it restarts).
        const failed = userWith({ dailyGoalMl: 2000 });
        failed.loadWithFailingWeather();
        card = makeCard(failed);
        compare(child(card, "weatherStatusText").text, "暂无天气数据（位置权限未开启或网络不可用）");
        verify(!findChild(card, "weatherSpinner"));
        verify(!findChild(card, "suggestionBox"));
    }

    // 31.6 °C, code 2, felt 35.2 °C, 28 %, UV 7.4, 60 kg, goal 2000 → 2789 ml.
    function test_worked_example_and_adoption() {
        const user = userWith({ weight: 60, dailyGoalMl: 2000 });
        user.loadWithWeather({ temperature: 31.6, weatherCode: 2, apparentTemp: 35.2, humidity: 28, uvIndexMax: 7.4 });
        const card = makeCard(user);
        verify(child(card, "weatherCardTitle").visible);
        compare(child(card, "weatherCardTitle").text, "天气 & AI 建议");
        compare(child(card, "weatherIcon").text, "⛅");
        compare(child(card, "weatherSummary").text, "32°C 多云");
        compare(child(card, "weatherDetail").text, "体感 35°C · 湿度 28% · UV 7");
        verify(child(card, "suggestionBox").visible);
        compare(child(card, "suggestionText").text, "AI 建议今日 2789ml");
        compare(child(card, "suggestionArrow").text, "↑");
        compare(String(child(card, "suggestionArrow").color), String(AppColors.warning));
        compare(child(card, "explanationText").text, "炎热(>30°C) +15%，干燥(<30%) +10%，中等紫外线(UV>5) +5%");

        mouseClick(child(card, "adoptButton"));
        compare(user.userProvider.dailyGoalMl, 2789);
        verify(!child(card, "suggestionBox").visible, "the suggestion goes once adopted");
        user.settle();
        verify(user.storedText("user_profile").indexOf('"dailyGoalMl":2789') >= 0);
    }

    function test_suggestion_direction_data() {
        // Mild weather adds nothing: the suggestion is weight × 35.
        return [
            { tag: "below the goal", weight: 51.43, box: true, text: "AI 建议今日 1800ml", arrow: "↓", colour: AppColors.success },
            { tag: "equal to the goal", weight: 57.143, box: false }
        ];
    }
    function test_suggestion_direction(data) {
        const user = userWith({ weight: data.weight, dailyGoalMl: 2000 });
        user.loadWithWeather({ temperature: 20, weatherCode: 85, apparentTemp: 19.5, humidity: 55, uvIndexMax: 2 });
        const card = makeCard(user);
        compare(child(card, "weatherIcon").text, "🌩️");
        compare(child(card, "suggestionBox").visible, data.box);
        if (!data.box)
            return;
        compare(child(card, "suggestionText").text, data.text);
        compare(child(card, "suggestionArrow").text, data.arrow);
        compare(String(child(card, "suggestionArrow").color), String(data.colour));
        compare(child(card, "explanationText").text, "基于体重的标准推荐");
    }
}
