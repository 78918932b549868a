/*
 * Drives a real core from QML tests. Setup methods change state through the core's own providers,
 * stores and clock, waiting for asynchronous work to finish, and the inspection methods return
 * plain strings read from the store, a provider or the fake backend. The plan and community
 * objects are built on the current core and refer to it, so the weather loads, which restart the
 * core, belong before them. Until startBackend() has run, the other backend methods do nothing or
 * return empty results.
 */
#include "user_fixture.h"

#include <QQmlEngine>

#include "features/community/community_controller.h"
#include "features/community/providers/heart_provider.h"
#include "features/community/providers/plaza_provider.h"
#include "features/plan/plan_controller.h"
#include "features/plan/providers/plan_provider.h"
#include "providers/user_provider.h"
#include "storage/boxes.h"
#include "storage/preference_store.h"
#include "support/coro.h"
#include "support/fake_backend.h"
#include "support/fake_weather_server.h"

namespace tidelo::test {

UserFixture::UserFixture(QObject* parent) : QObject(parent) {}

UserFixture::~UserFixture() = default;

QObject* UserFixture::userProvider() const {
    return &temp_.core->user();
}

void UserFixture::setNow(int year, int month, int day, int hour, int minute, int second) {
    // The time is taken in the fake clock's zone, not the machine's, so 09:00 means the same
    // wherever the tests run.
    temp_.clock->set(QDateTime(QDate(year, month, day), QTime(hour, minute, second), temp_.clock->timeZone()));
}

void UserFixture::advanceMs(int ms) {
    temp_.clock->advanceMs(ms);
}

void UserFixture::load() {
    await(temp_.core->user().loadProfile());
    // The await above covers loadProfile() itself; this one covers the tasks it may have started
    // without waiting.
    settle();
}

// Copies nickname, dailyGoalMl and weight when present and ignores other names; a field left out
// keeps its value. Onboarding is marked completed on each call, so passing just {weight: 70} also
// produces an onboarded profile.
void UserFixture::setProfile(const QVariantMap& fields) {
    auto& profile = temp_.core->user().profile();
    if (fields.contains(QStringLiteral("nickname"))) profile.nickname = fields.value(QStringLiteral("nickname")).toString();
    if (fields.contains(QStringLiteral("dailyGoalMl"))) profile.dailyGoalMl = fields.value(QStringLiteral("dailyGoalMl")).toInt();
    if (fields.contains(QStringLiteral("weight"))) profile.weight = fields.value(QStringLiteral("weight")).toDouble();
    profile.onboardingCompleted = true;
    await(temp_.core->user().saveProfile());
}

void UserFixture::drink(int ml, const QString& description, const QString& icon) {
    await(temp_.core->user().addDrink(ml, description, icon));
}

void UserFixture::settle() {
    await(temp_.core->tasks().whenIdle());
}

// The order matters: the flag is set before the restart so that the new core starts with it, and
// the app object is dropped while its core still exists. The signal comes last, so QML bindings
// that reread userProvider get the new core's object instead of a pointer into the old one.
void UserFixture::restartWithWeather() {
    temp_.weatherOnProfileLoad = true;
    objects_.reset();
    temp_.restart();
    emit userProviderChanged();
}

void UserFixture::loadWithWeather(const QVariantMap& forecast) {
    FakeWeatherServer::Forecast f;
    // The forecast's own defaults fill in what the map leaves out, so {temperature: 35} changes
    // the temperature and nothing else.
    f.temperature = forecast.value(QStringLiteral("temperature"), f.temperature).toDouble();
    f.apparentTemp = forecast.value(QStringLiteral("apparentTemp"), f.apparentTemp).toDouble();
    f.humidity = forecast.value(QStringLiteral("humidity"), f.humidity).toDouble();
    f.weatherCode = forecast.value(QStringLiteral("weatherCode"), f.weatherCode).toInt();
    // The list of daily maxima becomes a single entry, which defaults to the first one of the
    // default list.
    f.uvIndexMax = {forecast.value(QStringLiteral("uvIndexMax"), f.uvIndexMax.front()).toDouble()};
    weather_ = std::make_unique<FakeWeatherServer>();
    weather_->setForecast(f);
    restartWithWeather();
    // Applied to the preferences of the restarted core, and before load() starts the weather
    // request.
    weather_->useFor(temp_.core->prefs());
    load();
}

void UserFixture::loadWithFailingWeather() {
    restartWithWeather();
    load();
}

QString UserFixture::storedText(const QString& key) const {
    // A missing key and a stored empty text both come back as "".
    return temp_.core->prefs().getString(key).value_or(QString());
}

}  // namespace tidelo::test

namespace tidelo::test {

void UserFixture::storePlan(const QVariantList& slotList, int totalMl, const QStringList& completed,
                            const QString& cityName) {
    QList<PlanTimeSlot> list;
    for (const QVariant& entry : slotList) {
        const QVariantMap map = entry.toMap();
        list.append(PlanTimeSlot{map.value(QStringLiteral("time")).toString(), map.value(QStringLiteral("ml")).toInt(),
                                 map.value(QStringLiteral("note")).toString()});
    }
    TodayPlan plan;
    // The day comes from the fake clock and also serves as the key in the box, so move the clock
    // first: at 2026-03-05 the plan is filed under that day and is today's plan only while the
    // clock stays there.
    plan.date = UserProvider::formatDate(temp_.clock->today());
    plan.summary = QStringLiteral("今天天气干燥，少量多次补水。");
    plan.totalMl = totalMl;
    plan.slotsJson = TodayPlan::slotsToJson(list);
    plan.activityType = QStringLiteral("久坐");
    // An empty name leaves the field at its default, so the plan does not carry an empty city.
    if (!cityName.isEmpty()) plan.cityName = cityName;
    plan.generatedAt = temp_.clock->now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    plan.completedSlotsJson = TodayPlan::timesToJson(completed);
    Box<TodayPlan>(temp_.core->objects(), BoxNames::TodayPlans).put(plan.date, plan);
}

QVariantMap UserFixture::startPlan() {
    // The old controller holds a reference to the old provider, so it has to go before plan_ is
    // replaced; otherwise a second call would leave it referring to a destroyed object for a
    // while.
    planView_.reset();
    plan_ = std::make_unique<PlanProvider>(PlanProvider::servicesOf(*temp_.core));
    planView_ = std::make_unique<PlanController>(temp_.core->user(), *plan_);
    // Owned here: the engine must not collect them as parentless objects it was handed.
    QQmlEngine::setObjectOwnership(plan_.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(planView_.get(), QQmlEngine::CppOwnership);
    await(plan_->loadTodayPlan());
    settle();
    return {{QStringLiteral("planProvider"), QVariant::fromValue<QObject*>(plan_.get())},
            {QStringLiteral("planController"), QVariant::fromValue<QObject*>(planView_.get())}};
}

QObject* UserFixture::heartProvider() {
    // Created on first use and then shared: contacts added through addCareContact(), the records
    // read by careRecords() and the community controllers all use this one provider.
    if (!heart_) {
        AppCore& core = *temp_.core;
        heart_ = std::make_unique<HeartProvider>(core.prefs(), core.backendApi(), core.notifications(), core.clock());
        QQmlEngine::setObjectOwnership(heart_.get(), QQmlEngine::CppOwnership);
    }
    return heart_.get();
}

QObject* UserFixture::plazaProvider() {
    if (!plaza_) {
        plaza_ = std::make_unique<PlazaProvider>(temp_.core->user(), temp_.core->prefs());
        QQmlEngine::setObjectOwnership(plaza_.get(), QQmlEngine::CppOwnership);
    }
    return plaza_.get();
}

QObject* UserFixture::communityController() {
    // Called for their effect, not their result: they fill heart_ and plaza_, which are
    // dereferenced below.
    heartProvider();
    plazaProvider();
    // Growing the vector moves the unique pointers but not the controllers they own, so a pointer
    // given to QML by an earlier call stays valid.
    auto& controller =
        communityViews_.emplace_back(std::make_unique<CommunityController>(temp_.core->user(), *heart_, *plaza_));
    QQmlEngine::setObjectOwnership(controller.get(), QQmlEngine::CppOwnership);
    return controller.get();
}

// Creates the heart provider if needed. Given only an id and a name, the contact becomes a
// "friend" with 0 ml drunk of a 2000 ml goal.
void UserFixture::addCareContact(const QVariantMap& fields) {
    heartProvider();
    CareContact contact;
    contact.id = fields.value(QStringLiteral("id")).toString();
    contact.name = fields.value(QStringLiteral("name")).toString();
    contact.relationship = fields.value(QStringLiteral("relationship"), QStringLiteral("friend")).toString();
    contact.mockTodayMl = fields.value(QStringLiteral("todayMl"), 0).toInt();
    contact.mockDailyGoalMl = fields.value(QStringLiteral("goalMl"), 2000).toInt();
    await(heart_->addContact(contact));
}

QStringList UserFixture::careRecords() {
    QStringList out;
    // Reading does not create the provider; without one there are no records to report.
    if (!heart_) return out;
    const QList<CareRecord> records = heart_->records();
    // Stored newest first.
    for (auto it = records.crbegin(); it != records.crend(); ++it) out << it->toLabel + QStringLiteral(": ") + it->message;
    return out;
}

}  // namespace tidelo::test

namespace tidelo::test {

void UserFixture::startBackend(bool signIn) {
    backend_ = std::make_unique<FakeBackend>();
    // The address goes into the preferences before init(), so the client is set up with the fake
    // in place, and signing in afterwards reaches that fake.
    temp_.core->prefs().setString(QStringLiteral("backend_base_url"), backend_->baseUrl());
    await(temp_.core->backendApi().init());
    if (signIn) await(temp_.core->backendApi().ensureAuthenticated());
}

void UserFixture::stopBackend() {
    // The object stays alive, so its users and received requests can still be inspected while it
    // is stopped.
    if (backend_) backend_->stop();
}

void UserFixture::restartBackend() {
    if (backend_) backend_->restart();
}

void UserFixture::setBackendLatency(int ms) {
    if (backend_) backend_->setLatency(std::chrono::milliseconds(ms));
}

QString UserFixture::addBackendUser(const QString& nickname) {
    return backend_ ? backend_->addUser(nickname).friendCode : QString();
}

QString UserFixture::myFriendCode() {
    // Null without a backend as well as before the device has signed in; both cases give an empty
    // code.
    const FakeBackend::User* me = backend_ ? backend_->soleDeviceUser() : nullptr;
    return me ? me->friendCode : QString();
}

QStringList UserFixture::backendContacts() {
    QStringList out;
    const FakeBackend::User* me = backend_ ? backend_->soleDeviceUser() : nullptr;
    if (me)
        for (const auto& contact : me->contacts) out << contact.nickname;
    return out;
}

QStringList UserFixture::backendDrinks() {
    QStringList out;
    const FakeBackend::User* me = backend_ ? backend_->soleDeviceUser() : nullptr;
    // A 250 ml drink reads as "250/", then its description, "/" and its icon. The two texts are
    // filled in by one arg() call, so a "%3" inside a description is not mistaken for the icon's
    // place.
    if (me)
        for (const auto& log : me->drinkLogs)
            out << QStringLiteral("%1/%2/%3").arg(log.ml).arg(log.description, log.icon);
    return out;
}

QStringList UserFixture::lookedUpCodes() {
    QStringList out;
    if (backend_)
        for (const auto& request : backend_->requestsTo("GET", QStringLiteral("/api/care/friend-lookup")))
            out << request.query.queryItemValue(QStringLiteral("code"));
    return out;
}

// Reads the preference text instead of asking heart_, so it shows what was really saved and works
// without a provider.
QStringList UserFixture::storedContacts() {
    QStringList out;
    const QString text = storedText(QString::fromLatin1(HeartProvider::kContactsKey));
    // Nothing stored yet is a normal state, so return before the parser is given an empty text.
    if (text.isEmpty()) return out;
    const auto stored = jsonfield::parse(text, QStringLiteral("care_contacts"));
    for (const auto& entry : stored) {
        const CareContact contact = CareContact::fromMap(entry);
        out << contact.name + QLatin1Char('/') + contact.relationship + QLatin1Char('/') +
                   contact.avatarEmoji;
    }
    return out;
}

}  // namespace tidelo::test
