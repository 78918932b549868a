#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "qml_fixtures.h"
#include "support/temp_core.h"

namespace tidelo {
class CommunityController;
class HeartProvider;
class PlanController;
class PlanProvider;
class PlazaProvider;
}  // namespace tidelo

namespace tidelo::test {

class FakeBackend;
class FakeWeatherServer;

// A real UserProvider on a temporary store with a fake clock (2026-03-05 09:00, Asia/Shanghai),
// for the Qt Quick tests of the screens: `UserFixture {}` from "import TideloTest". Prepare the
// weather before handing `userProvider` to a screen: turning it on restarts the core.
class UserFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* userProvider READ userProvider NOTIFY userProviderChanged)

public:
    explicit UserFixture(QObject* parent = nullptr);
    ~UserFixture() override;

    QObject* userProvider() const;
    // The core's objects of these names, to build a screen with (see AppObjects).
    Q_INVOKABLE QVariantMap given(const QStringList& names) { return objects_.given(*temp_.core, names); }

    // Moves the fake clock to a local wall time.
    Q_INVOKABLE void setNow(int year, int month, int day, int hour, int minute, int second = 0);
    Q_INVOKABLE void advanceMs(int ms);
    // Loads the profile (the app's start-up step) and waits for background work to end.
    Q_INVOKABLE void load();
    Q_INVOKABLE void setProfile(const QVariantMap& fields);
    Q_INVOKABLE void drink(int ml, const QString& description = QStringLiteral("喝水"),
                           const QString& icon = QStringLiteral("💧"));
    // Waits until every operation started without waiting has finished.
    Q_INVOKABLE void settle();
    // Serves this forecast on loopback and reloads with the weather-and-goal load on; `forecast`
    // may set temperature, apparentTemp, humidity, weatherCode, uvIndexMax. Without a server the
    // load fails (nothing listens) and the card shows that there is no weather.
    Q_INVOKABLE void loadWithWeather(const QVariantMap& forecast);
    Q_INVOKABLE void loadWithFailingWeather();
    Q_INVOKABLE QString storedText(const QString& key) const;

    // Stores a plan for today: `slotList` of {time, ml, note}, ticked times in `completed`.
    Q_INVOKABLE void storePlan(const QVariantList& slotList, int totalMl, const QStringList& completed = {},
                               const QString& cityName = QString());
    // The plan tab's provider and controller on this core, created as the app does (today's plan
    // loaded, or the weather for a new one, which fails: nothing serves it), as {planProvider,
    // planController}. Kept until the fixture goes.
    Q_INVOKABLE QVariantMap startPlan();

    // The community tab's two controllers on this core, created as the shell does (not loaded:
    // the screen loads them). Signed out, so the contacts never reach a backend. Kept until the
    // fixture goes.
    Q_INVOKABLE QObject* heartProvider();
    Q_INVOKABLE QObject* plazaProvider();
    // A community page's controller on those two, new at each call, as the app builds one per
    // page. Kept until the fixture goes.
    Q_INVOKABLE QObject* communityController();
    // Stores a care contact: {id, name, relationship, todayMl, goalMl}.
    Q_INVOKABLE void addCareContact(const QVariantMap& fields);
    // The nudges recorded so far, oldest first, as "{name}: {message}".
    Q_INVOKABLE QStringList careRecords();

    // --- the backend: a fake on loopback that the core is pointed at
    // Starts it; `signIn` also signs the device in (otherwise the core holds no session).
    Q_INVOKABLE void startBackend(bool signIn = true);
    // Refused connections until restartBackend(); the backend keeps its state.
    Q_INVOKABLE void stopBackend();
    Q_INVOKABLE void restartBackend();
    // Every answer comes this much later.
    Q_INVOKABLE void setBackendLatency(int ms);
    // Someone else on the backend; their friend code.
    Q_INVOKABLE QString addBackendUser(const QString& nickname);
    // This device's own friend code on the backend ("" before it signed in).
    Q_INVOKABLE QString myFriendCode();
    // This device's care contacts on the backend, as "{nickname}".
    Q_INVOKABLE QStringList backendContacts();
    // The "code" of every friend-code look-up received, in order.
    Q_INVOKABLE QStringList lookedUpCodes();
    // This device's drink logs on the backend, oldest first, as "{ml}/{description}/{icon}".
    Q_INVOKABLE QStringList backendDrinks();
    // The contacts as stored on this device, as "{name}/{relationship}/{avatarEmoji}".
    Q_INVOKABLE QStringList storedContacts();

signals:
    void userProviderChanged();

private:
    void restartWithWeather();

    TempCore temp_;
    AppObjects objects_;
    std::unique_ptr<FakeWeatherServer> weather_;
    std::unique_ptr<FakeBackend> backend_;
    // Declared after the core so it goes first.
    std::unique_ptr<PlanProvider> plan_;
    std::unique_ptr<HeartProvider> heart_;
    std::unique_ptr<PlazaProvider> plaza_;
    std::unique_ptr<PlanController> planView_;
    std::vector<std::unique_ptr<CommunityController>> communityViews_;
};

}  // namespace tidelo::test
