// Stored values and records as the app reads them back: one preference value (under any key the
// app reads, of any stored type) or one object-store record (memory fact, conversation summary,
// reminder, day plan), then every reader of the store: the profile, today's intake, the history
// and the month, the presets, the conversation and its summaries, the memory, the upload queues,
// the weather cache, the AI route settings, the care contacts and records, the challenges, the
// reminders, today's plan, and the properties the screens read from the providers and
// controllers. A reader may refuse a damaged value (that is its error path); nothing may crash,
// and no property read may throw.
//
// Input: one byte choosing the slot, one choosing the stored type of a preference value, then
// the value (text; a text list is split at line breaks; a number takes the first eight bytes).

#include <QStringList>
#include <cstring>

#include "ai/ai_config.h"
#include "ai/ai_service.h"
#include "features/chat/models/custom_reminder.h"
#include "features/chat/providers/chat_provider.h"
#include "features/community/community_controller.h"
#include "features/community/providers/heart_provider.h"
#include "features/community/providers/plaza_provider.h"
#include "features/home/home_controller.h"
#include "features/plan/models/today_plan.h"
#include "features/plan/providers/plan_provider.h"
#include "fuzz_support.h"
#include "models/memory_fact.h"
#include "models/session_summary.h"
#include "state/intake_store.h"
#include "state/preset_store.h"
#include "state/profile_store.h"
#include "storage/boxes.h"

using namespace tidelo;
using tidelo::fuzz::FakeNetwork;

namespace {

// Every preference the app reads back (the clock stands on 2026-03-05).
const char* const kPreferenceKeys[] = {
    "user_profile",
    "today_date",
    "today_ml",
    "today_logs",
    "history_2026-03-05",
    "history_2026-03-04",
    "history_2026-02-28",
    "monthly_hits_2026_3",
    "drink_presets",
    "chat_messages",
    "chat_summaries",
    "care_contacts",
    "care_records",
    "plaza_challenges",
    "pending_drink_logs_v2",
    "failed_drink_logs",
    "weather_cache",
    "weather_cache_place",
    "ai_use_backend_proxy",
    "ai_base_url",
    "backend_base_url",
    "backend_device_id",
    "weather_forecast_base_url",
};

struct Record {
    const QString& box;
    int typeId;
    const char* key;
};
const Record kRecords[] = {
    {BoxNames::MemoryFacts, TypeIds::MemoryFact, "1772672400000000"},
    {BoxNames::SessionSummaries, TypeIds::SessionSummary, "1772672400000000"},
    {BoxNames::CustomReminders, TypeIds::CustomReminder, "1772672400000000"},
    {BoxNames::TodayPlans, TypeIds::TodayPlan, "2026-03-05"},
};

template <typename F>
void tolerate(F&& read) {
    try {
        read();
    } catch (const std::exception&) {
        // A damaged value refused with an error: the reader's own failure path.
    }
}

void store(PreferenceStore& prefs, const QString& key, uint8_t type, const QByteArray& value) {
    double real = 0;
    qint64 integer = 0;
    std::memcpy(&real, value.leftJustified(8, '\0').constData(), 8);
    std::memcpy(&integer, value.leftJustified(8, '\0').constData(), 8);
    switch (type % 5) {
        case 0:
            prefs.setString(key, QString::fromUtf8(value));
            break;
        case 1:
            prefs.setInt(key, integer);
            break;
        case 2:
            prefs.setDouble(key, real);
            break;
        case 3:
            prefs.setBool(key, (integer & 1) != 0);
            break;
        default:
            prefs.setStringList(key, QString::fromUtf8(value).split(u'\n'));
            break;
    }
}

QCoro::Task<void> readEverything(AppCore& core, FakeNetwork& network) {
    PreferenceStore& prefs = core.prefs();
    Clock& clock = core.clock();
    tolerate([&] { (void)ProfileStore(prefs).load(); });
    tolerate([&] { (void)IntakeStore(prefs, clock).load(2000); });
    tolerate([&] { (void)PresetStore(prefs).load(); });
    tolerate([&] { (void)core.chatStorage().loadMessages(); });
    tolerate([&] { (void)core.memory().getAllFacts(); });
    tolerate([&] { (void)core.drinkSync().pendingCount(); });
    tolerate([&] { (void)core.drinkSync().failedItems(); });
    tolerate([&] { (void)AiConfig::readUseBackendProxy(prefs); });
    tolerate([&] { (void)AiConfig::readBaseUrl(prefs); });
    tolerate([&] { (void)Box<SessionSummary>(core.objects(), BoxNames::SessionSummaries).values(); });
    tolerate([&] { (void)Box<CustomReminder>(core.objects(), BoxNames::CustomReminders).values(); });
    tolerate([&] { (void)Box<TodayPlan>(core.objects(), BoxNames::TodayPlans).values(); });
    try {
        // The cache only: the network never answers.
        WeatherService weather(network, prefs, clock);
        (void)co_await weather.getWeather(39.9042, 116.4074);
    } catch (const std::exception&) {
    }

    // The providers and the screens' controllers, loaded as at start-up and read as QML reads them.
    UserProvider& user = core.user();
    try {
        co_await user.loadProfile();
    } catch (const std::exception&) {
        // Refused as the start-up refuses it; the screens still read what the provider holds.
    }
    tidelo::fuzz::readAllProperties(&user);

    HeartProvider heart(prefs, core.backendApi(), core.notifications(), clock);
    co_await heart.load();
    tidelo::fuzz::readAllProperties(&heart);
    PlazaProvider plaza(user, prefs);
    co_await plaza.load();
    tidelo::fuzz::readAllProperties(&plaza);

    HomeController home(user);
    tidelo::fuzz::readAllProperties(&home);
    CommunityController community(user, heart, plaza);
    tidelo::fuzz::readAllProperties(&community);

    PlanProvider plan(PlanProvider::servicesOf(core));
    co_await plan.loadTodayPlan();
    tidelo::fuzz::readAllProperties(&plan);

    const AiConfig config = AiConfig::direct(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("sk-fuzz"));
    ChatProvider chat(std::make_unique<AiService>(config, network, core.backendApi()),
                      ChatProvider::servicesOf(core));
    co_await chat.init();
    tidelo::fuzz::readAllProperties(&chat);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tidelo::fuzz::ensureApp();
    AppCore& core = tidelo::fuzz::recycledCore(256);
    for (const Record& record : kRecords) core.objects().clear(record.box);

    tidelo::fuzz::Input input(data, size);
    const uint8_t slot = input.byte() % (std::size(kPreferenceKeys) + std::size(kRecords));
    const uint8_t type = input.byte();
    const QByteArray value = input.rest();
    if (slot < std::size(kPreferenceKeys)) {
        store(core.prefs(), QString::fromLatin1(kPreferenceKeys[slot]), type, value);
    } else {
        const Record& record = kRecords[slot - std::size(kPreferenceKeys)];
        core.objects().put(record.box, record.typeId, QString::fromLatin1(record.key), value);
    }

    FakeNetwork network([](const QNetworkRequest&, const QByteArray&) { return FakeNetwork::Answer{0, {}}; });
    tidelo::fuzz::run(readEverything(core, network));
    return 0;
}
