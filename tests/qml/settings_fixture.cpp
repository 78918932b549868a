/*
 * Sets up and inspects the state behind the settings screens through one temporary core. Changes
 * go through the core's own services, while the checks read the preference store, the credential
 * store, the recording notification service or the fake backend. Calls that start asynchronous
 * work wait for it with await, so QML sees the result on the next line. The backend exists only
 * after signIn; until then the server calls do nothing or return an empty list.
 */
#include "settings_fixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QtQml/qqml.h>

#include "ai/memory_service.h"
#include "services/notification_service.h"
#include "support/coro.h"

namespace tidelo::test {

SettingsFixture::SettingsFixture(QObject* parent) : QObject(parent) {
    await(temp_.core->user().loadProfile());
}

SettingsFixture::~SettingsFixture() = default;

// Lays the given members over the current profile's map, so those not named keep their values:
// {"dailyGoalMl": 4500} changes the goal alone. The changes pass through JSON text to turn
// QVariant values into the JSON type the map holds.
void SettingsFixture::setProfile(const QVariantMap& members) {
    ordered_json map = temp_.core->user().profile().toMap();
    const ordered_json changes = ordered_json::parse(QJsonDocument::fromVariant(members).toJson().toStdString());
    for (const auto& [key, value] : changes.items()) map[key] = value;
    temp_.core->user().profile() = UserProfile::fromMap(map);
    await(temp_.core->user().saveProfile());
}

// Gives an empty map both when nothing is stored and when the stored text is not valid JSON.
QVariantMap SettingsFixture::storedProfile() {
    const auto text = temp_.core->prefs().getString(QStringLiteral("user_profile"));
    if (!text) return {};
    return QJsonDocument::fromJson(text->toUtf8()).toVariant().toMap();
}

void SettingsFixture::advanceMs(int ms) { temp_.clock->advanceMs(ms); }

void SettingsFixture::setPermission(bool granted) { temp_.notifications->setPermission(granted); }

void SettingsFixture::setNotificationsFailing(bool failing) {
    temp_.notifications->setFailing(failing);
}

int SettingsFixture::permissionRequests() const { return temp_.notifications->permissionRequests(); }

int SettingsFixture::scheduledCount() const { return int(temp_.notifications->scheduled().size()); }

void SettingsFixture::scheduleSomeReminders() {
    NotificationService& service = temp_.core->notifications();
    await(service.scheduleReminders(QStringLiteral("07:00"), QStringLiteral("23:00"), 90));
    const QDateTime tomorrow = temp_.clock->now().addDays(1);
    // The id is made from the fake clock, so two calls without advanceMs between them pass the
    // same milliseconds.
    await(service.scheduleCustomReminder(NotificationService::customReminderId(temp_.clock->nowMs()),
                                         QStringLiteral("none"), tomorrow, QStringLiteral("吃药")));
}

QStringList SettingsFixture::shownBodies() const {
    QStringList bodies;
    for (const auto& shown : temp_.notifications->shown()) bodies << shown.body;
    return bodies;
}

QStringList SettingsFixture::messagesForStyle(const QString& style) const {
    return NotificationService::messagesForStyle(style);
}

void SettingsFixture::addFact(const QString& id, const QString& category, const QString& content, double hoursAgo,
                              int importance) {
    MemoryFact fact;
    fact.id = id;
    fact.category = category;
    fact.content = content;
    // Negative seconds go back from the fake clock's time: 1.5 hours ago is -5400 seconds. The
    // cast drops fractions of a second, and a negative hoursAgo puts the fact in the future.
    fact.createdAt = temp_.clock->now().addSecs(qint64(-hoursAgo * 3600));
    fact.importance = importance;
    temp_.core->memory().addFact(fact);
}

QStringList SettingsFixture::factIds() const {
    QStringList ids;
    for (const auto& fact : temp_.core->memory().getAllFacts()) ids << fact.id;
    return ids;
}

// The order matters: the server must exist to give its address, the address must be stored before
// init, and signing in comes last. A second call replaces the earlier backend and its data.
void SettingsFixture::signIn() {
    backend_ = std::make_unique<FakeBackend>();
    temp_.core->prefs().setString(QStringLiteral("backend_base_url"), backend_->baseUrl());
    await(temp_.core->backendApi().init());
    await(temp_.core->backendApi().ensureAuthenticated());
}

void SettingsFixture::addServerFact(const QString& id) {
    if (auto* user = backend_ ? backend_->soleDeviceUser() : nullptr) {
        // An empty object is enough, because serverFactIds reads back only the keys.
        user->memoryFacts.insert(id, FakeBackend::Json::object());
    }
}

QStringList SettingsFixture::serverFactIds() {
    auto* user = backend_ ? backend_->soleDeviceUser() : nullptr;
    return user ? QStringList(user->memoryFacts.keys()) : QStringList();
}

void SettingsFixture::stopBackend() {
    if (backend_) backend_->stop();
}

QString SettingsFixture::storedApiKey() {
    return await(temp_.secure->read(QStringLiteral("deepseek_api_key"))).value_or(QString());
}

void registerSettingsFixture() {
    qmlRegisterType<SettingsFixture>("TideloTest", 1, 0, "SettingsFixture");
}

// Registered with the runner's other test types as soon as the application exists.
Q_COREAPP_STARTUP_FUNCTION(registerSettingsFixture)

}  // namespace tidelo::test
