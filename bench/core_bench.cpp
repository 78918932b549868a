// Benchmarks of the day's intake on the real SQLite store, a streamed chat answer's pieces, and
// the wall time of one `tidelo drink 250` process. Build with the bench preset; report the medians:
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/tidelo_bench

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <memory>

#include "ai/ai_stream_parser.h"
#include "app/tidelo_app.h"
#include "app_core.h"
#include "common/widgets/markdown_html.h"
#include "features/history/history_controller.h"
#include "providers/user_provider.h"
#include "state/intake_days.h"
#include "state/intake_store.h"
#include "state/intake_transfer.h"
#include "tidelo_qml_modules.h"

using namespace tidelo;

namespace {

struct Core {
    Core()
        : clock(std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 5), QTime(12, 0)), QTimeZone("Asia/Shanghai"))),
          core(AppCoreOptions{.dataDir = dir.path(),
                              .clock = clock,
                              .secureStore = std::make_shared<MemorySecureStore>(),
                              .logToFile = false}) {}

    // Synchronous underneath: the returned task has completed when the call returns.
    void load() { (void)core.user().loadProfile(); }
    PreferenceStore& prefs() { return core.prefs(); }

    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock;
    AppCore core;
};

// Every day of the last `days` met the goal; month objects filled to match.
void fillHistory(Core& c, int days) {
    const QDate today = c.clock->today();
    c.prefs().batch([&] {
        QMap<QString, QStringList> months;
        for (int ago = 1; ago <= days; ++ago) {
            const QDate d = today.addDays(-ago);
            c.prefs().setInt(QStringLiteral("history_") + UserProvider::formatDate(d), 2500);
            months[QStringLiteral("monthly_hits_%1_%2").arg(d.year()).arg(d.month())]
                << QStringLiteral("\"%1\":2500").arg(d.day());
        }
        for (auto it = months.cbegin(); it != months.cend(); ++it)
            c.prefs().setString(it.key(), u'{' + it.value().join(u',') + u'}');
    });
}

// Every one of the last `days` days holds eight drinks (2400 ml, a hit), kept per day as the day
// view keeps them, with its history record and month entry; today holds none yet.
void fillDrinks(Core& c, int days) {
    const QDate today = c.clock->today();
    QString drinks = QStringLiteral("[");
    for (int i = 0; i < 8; ++i)
        drinks += QStringLiteral(R"(%1{"time":"%2:00","icon":"💧","description":"喝水","ml":300})")
                      .arg(i ? QStringLiteral(",") : QString())
                      .arg(8 + 2 * i, 2, 10, QChar(u'0'));
    drinks += u']';
    c.prefs().batch([&] {
        QMap<QString, QStringList> months;
        for (int ago = 1; ago <= days; ++ago) {
            const QDate d = today.addDays(-ago);
            c.prefs().setInt(IntakeStore::historyKey(d), 2400);
            c.prefs().setString(IntakeDays::dayLogsKey(d), drinks);
            months[IntakeStore::monthKey(d)] << QStringLiteral("\"%1\":2400").arg(d.day());
        }
        for (auto it = months.cbegin(); it != months.cend(); ++it)
            c.prefs().setString(it.key(), u'{' + it.value().join(u',') + u'}');
    });
}

// Opening the history page (its week, the chosen day's drinks, the figures the page binds to)
// on a store with `days` days of drinks; a store of one day is the floor.
void BM_HistoryPageOpen(benchmark::State& state) {
    Core c;
    fillDrinks(c, static_cast<int>(state.range(0)));
    c.load();
    qsizetype shown = 0;
    for (auto _ : state) {
        HistoryController page(c.core.user(), c.core.prefs(), c.core.clock(), c.core.drinkSync(),
                               c.core.tasks());
        shown += page.bars().size() + page.dayDrinks().size() + page.scaleMl() + page.averageText().size() +
                 page.hitText().size();
    }
    if (shown == 0) state.SkipWithError("the page showed nothing");
}
BENCHMARK(BM_HistoryPageOpen)->Arg(1)->Arg(10 * 365)->Unit(benchmark::kMicrosecond);

// The history page as the window opens it: HistoryScreen.qml built in a window on a store with
// `days` days of drinks, until it has laid out its chart and the chosen day; a store of one day
// is the floor.
void BM_HistoryScreenOpen(benchmark::State& state) {
    Core c;
    fillDrinks(c, static_cast<int>(state.range(0)));
    c.load();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(480, 900);
    QQmlComponent component(&engine);
    component.setData("import Tidelo.History\nHistoryScreen { width: 480; height: 900 }", QUrl());
    TideloApp app(c.core);
    const QVariantMap given =
        app.given({QStringLiteral("userProvider"), QStringLiteral("prefs"), QStringLiteral("clock"),
                   QStringLiteral("drinkSync"), QStringLiteral("tasks")});
    double height = 0;
    for (auto _ : state) {
        std::unique_ptr<QObject> object(component.createWithInitialProperties(given));
        auto* screen = qobject_cast<QQuickItem*>(object.get());
        if (!screen) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        screen->setParentItem(window.contentItem());
        QCoreApplication::processEvents();
        height += screen->childrenRect().height();
    }
    if (height <= 0) state.SkipWithError("the page laid nothing out");
}
BENCHMARK(BM_HistoryScreenOpen)->Arg(1)->Arg(10 * 365)->Unit(benchmark::kMillisecond);

// `tidelo export`'s work: every day read from the store and written as CSV; one day is the floor.
void BM_ExportAll(benchmark::State& state) {
    Core c;
    fillDrinks(c, static_cast<int>(state.range(0)));
    c.load();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QList<IntakeDays::Day> days = IntakeDays(c.prefs(), *c.clock).all();
        bytes += intake_transfer::exportDays(days, intake_transfer::Format::Csv).size();
    }
    if (bytes == 0) state.SkipWithError("nothing was exported");
}
BENCHMARK(BM_ExportAll)->Arg(1)->Arg(10 * 365)->Unit(benchmark::kMillisecond);

// One drink, end to end: day check, today's three keys and the month in one transaction, the
// streak walk, the notification. A day holds at most ten drinks, then today starts over.
void BM_AddDrink(benchmark::State& state) {
    Core c;
    fillHistory(c, static_cast<int>(state.range(0)));
    c.load();
    int n = 0;
    for (auto _ : state) {
        (void)c.core.user().addDrink(250, QStringLiteral("水杯"), QStringLiteral("💧"));
        if (++n % 10 == 0) {
            state.PauseTiming();
            c.prefs().setInt(QStringLiteral("today_ml"), 0);
            c.prefs().setString(QStringLiteral("today_logs"), QStringLiteral("[]"));
            c.load();
            state.ResumeTiming();
        }
    }
}
// 0: a fresh install; 400: a streak at its 365-day cap, the longest walk a drink can cause.
BENCHMARK(BM_AddDrink)->Arg(0)->Arg(400)->Unit(benchmark::kMicrosecond);

// Start-up's local part with years of daily history, every day a hit (the walk runs to 365).
void BM_LoadProfile(benchmark::State& state) {
    Core c;
    fillHistory(c, static_cast<int>(state.range(0)));
    c.load();
    for (int i = 0; i < 8; ++i) (void)c.core.user().addDrink(250, QStringLiteral("水杯"), QStringLiteral("💧"));
    for (auto _ : state) c.load();
}
// Three and ten years.
BENCHMARK(BM_LoadProfile)->Arg(3 * 365)->Arg(10 * 365)->Unit(benchmark::kMicrosecond);

// One piece of a streamed answer arriving when the answer already holds 10 KB of Markdown: the
// parser takes the event in and the whole answer is rendered at once (what a bubble built for a
// long answer pays once; a streaming bubble renders only its growing block, see below).
void BM_StreamedAnswerPieceAt10KB(benchmark::State& state) {
    const QString paragraph = QStringLiteral(
        "## 今天的喝水建议\n\n根据你的体重和活动量，**每天 2300 ml** 比较合适。可以这样安排：\n\n"
        "- 起床后先喝 *300 ml* 温水\n- 上午每小时喝一小杯\n- 午饭后 `200 ml`\n\n"
        "> 运动前后记得补水，天气热时再多喝一些。\n\n");
    QString answer;
    while (answer.toUtf8().size() < 10 * 1024) answer += paragraph;
    const QString piece = QStringLiteral("多喝温水，");
    const QByteArray event = "data: {\"choices\":[{\"delta\":{\"content\":\"" + piece.toUtf8() + "\"}}]}\n\n";
    AiStreamParser parser;
    qsizetype rendered = 0;
    for (auto _ : state) {
        QString text = answer;
        for (const AiStreamEvent& e : parser.feed(event))
            if (const auto* delta = std::get_if<AiTextDelta>(&e)) text += delta->content;
        rendered += MarkdownHtml::toHtml(text, 14).size();
    }
    if (rendered == 0) state.SkipWithError("nothing was rendered");
}
BENCHMARK(BM_StreamedAnswerPieceAt10KB)->Unit(benchmark::kMicrosecond);

// One piece of a streamed answer reaching the chat's real bubble (ChatBubble.qml in a window)
// when the answer already holds `range(0)` KB of Markdown: the content grows, the bindings run and
// the bubble lays its text out again, all on the UI thread, as the chat does per refresh. CPU time
// is the figure; it should not grow with the answer.
void BM_StreamedPieceInBubble(benchmark::State& state) {
    const QString paragraph = QStringLiteral(
        "## 今天的喝水建议\n\n根据你的体重和活动量，**每天 2300 ml** 比较合适。可以这样安排：\n\n"
        "- 起床后先喝 *300 ml* 温水\n- 上午每小时喝一小杯\n- 午饭后 `200 ml`\n\n"
        "> 运动前后记得补水，天气热时再多喝一些。\n\n");
    QString answer;
    while (answer.toUtf8().size() < state.range(0) * 1024) answer += paragraph;
    answer += QStringLiteral("最后，");

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(480, 800);
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import Tidelo.Chat
ChatBubble {
    width: 440; maxBubbleWidth: 330; messageId: "m"; isUser: false; content: ""
    status: "streaming"; timeText: "08:00"; offersSettings: false
})",
                      QUrl());
    std::unique_ptr<QQuickItem> bubble(qobject_cast<QQuickItem*>(component.create()));
    if (!bubble) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    bubble->setParentItem(window.contentItem());
    bubble->setProperty("content", answer);
    QCoreApplication::processEvents();
    const QString piece = QStringLiteral("多喝温水，");
    QString text = answer;
    double height = 0;
    int n = 0;
    for (auto _ : state) {
        text += piece;
        bubble->setProperty("content", text);
        height += bubble->property("implicitHeight").toDouble();
        QCoreApplication::processEvents();
        if (++n % 50 == 0) {  // the answer stays at its size
            state.PauseTiming();
            text = answer;
            bubble->setProperty("content", text);
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    if (height <= 0) state.SkipWithError("the bubble has no height");
}
BENCHMARK(BM_StreamedPieceInBubble)->Arg(1)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

// Reading the day's intake from the store with the streak at its 365-day cap (what the app does
// when another process changed the store).
void BM_IntakeLoad365(benchmark::State& state) {
    Core c;
    fillHistory(c, 400);
    c.load();
    IntakeStore intake(c.prefs(), *c.clock);
    int streak = 0;
    for (auto _ : state) streak = intake.load(c.core.user().dailyGoalMl()).streakDays;
    if (streak != 365) state.SkipWithError("the walk did not reach 365");
}
BENCHMARK(BM_IntakeLoad365)->Unit(benchmark::kMicrosecond);

// `tidelo drink 250` as a user runs it: process start, store open, start-up, the drink, exit.
void BM_TideloDrinkProcess(benchmark::State& state) {
    auto dir = std::make_unique<QTemporaryDir>();
    int n = 0;
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral(TIDELO_BINARY), {QStringLiteral("--data-dir"), dir->path(), QStringLiteral("drink"),
                                                QStringLiteral("250")});
        if (!p.waitForFinished(30'000) || p.exitCode() != 0) {
            state.SkipWithError("tidelo drink failed");
            break;
        }
        if (++n % 10 == 0) {  // a new install now and then, so the day's list stays a day's size
            state.PauseTiming();
            dir = std::make_unique<QTemporaryDir>();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_TideloDrinkProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // The Markdown rendering lays out text, which needs a GUI application, but never a window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    linkQmlModules();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
