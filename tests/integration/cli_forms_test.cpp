// The command line's forms as a person types them: GNU option spellings, the program's options on
// either side of the command, dates and times in their short forms, JSON answers, standard output
// as a file, help and completion made from the command table, and no display.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include "tidelo_run.h"
#include "tidelo_test_paths.h"
#include "utils/json.h"

using tidelo::test::CliRun;
using tidelo::test::CliRunOptions;
using tidelo::test::runTidelo;

namespace {

using Json = nlohmann::ordered_json;

Json jsonOf(const CliRun& run) { return Json::parse(run.out.toStdString(), nullptr, false); }

}  // namespace

TEST(CliForms, OneTableOfForms) {
    QTemporaryDir dir;
    const QString d = dir.path();
    const QString eq = QStringLiteral("--data-dir=") + d;
    const QString at = QStringLiteral("--data-dir");
    struct Case {
        QStringList args;  // the data folder is placed by each case
        int code;
        const char* says;  // in stdout for 0, in stderr otherwise; may be empty
        std::function<void(const Json&)> json = nullptr;  // checks stdout as JSON
    };
    // In order: each case sees the drinks the ones before it recorded (the day is the real today).
    const Case cases[] = {
        {{eq, "drink", "250", "--desc=茶", "--json"}, 0, "",
         [](const Json& j) {
             EXPECT_EQ(j["drink"]["ml"], 250);
             EXPECT_EQ(j["drink"]["description"], "茶");
             EXPECT_EQ(j["drink"]["time"].get<std::string>().size(), 5u);
             EXPECT_EQ(j["todayMl"], 250);
             EXPECT_EQ(j["dailyGoalMl"], 2300);
         }},
        // The program's option after the command, and the value glued with "=" to a command's.
        {{"drink", "100", at, d, "--icon=🍵"}, 0, "今日已喝 350ml / 2300ml"},
        // After "--" nothing is an option: "--json" is a stray word, "-5" an amount.
        {{at, d, "drink", "--", "150", "--json"}, 2, "多余的参数：--json"},
        {{at, d, "drink", "--", "-5"}, 2, "饮水量须在 1 到 9999 毫升之间：-5"},
        {{at, d, "drink", "250", "--json=yes"}, 2, "--json 不接受值"},
        // A quick cup by its number, as the desktop entry's "喝一杯" records it.
        {{at, d, "drink", "--cup", "2", "--json"}, 0, "",
         [](const Json& j) {
             EXPECT_EQ(j["drink"]["ml"], 500);
             EXPECT_EQ(j["drink"]["description"], "大杯");
             EXPECT_EQ(j["drink"]["icon"], "🥤");
             EXPECT_EQ(j["todayMl"], 850);
         }},
        {{at, d, "drink", "--cup=9"}, 2, "没有第 9 个杯子（共 3 个）"},
        {{at, d, "drink", "250", "--frob"}, 2, "未知选项：--frob"},
        {{"-x", at, d, "state"}, 2, "未知选项：-x"},
        {{at, d, "state"}, 0, "\"description\": \"茶\""},
        {{"day", "today", "--json", eq}, 0, "",
         [](const Json& j) {
             EXPECT_EQ(j["totalMl"], 850);
             ASSERT_EQ(j["drinks"].size(), 3u);
             EXPECT_EQ(j["drinks"][1]["icon"], "🍵");
             EXPECT_EQ(j["reached"], false);
         }},
        {{at, d, "day", "yesterday", "add", "300", "--time", "9:15", "--desc=早茶"}, 0, "1\t09:15\t300ml"},
        {{at, d, "day", "-1", "--json"}, 0, "",
         [](const Json& j) {
             EXPECT_EQ(j["totalMl"], 300);
             EXPECT_EQ(j["drinks"][0]["time"], "09:15");
             EXPECT_EQ(j["drinks"][0]["description"], "早茶");
         }},
        {{at, d, "day", "-1", "edit", "1", "320", "--time=21:05"}, 0, "1\t21:05\t320ml"},
        {{at, d, "day", "2026-13-01"}, 2, "日期应为 YYYY-MM-DD、today、yesterday 或 -N"},
        {{at, d, "day", "today", "add", "100", "--time", "9:5"}, 2, "时间应为 H:mm 或 HH:mm：9:5"},
        {{at, d, "day", "today", "add", "100", "--time", "24:00"}, 2, "时间应为"},
        {{at, d, "presets", "--json"}, 0, "",
         [](const Json& j) {
             ASSERT_EQ(j.size(), 3u);
             EXPECT_EQ(j[0]["name"], "水杯");
             EXPECT_EQ(j[0]["ml"], 250);
         }},
        {{"reminders", "--json", at, d}, 0, "", [](const Json& j) { EXPECT_TRUE(j.is_array()); }},
        {{at, d, "backup", "--json"}, 0, "", [](const Json& j) { EXPECT_TRUE(j["path"].is_string()); }},
        {{at, d, "backup", "--list", "--json"}, 0, "", [](const Json& j) { EXPECT_EQ(j.size(), 1u); }},
        // Standard output as the file: the data alone on it.
        {{at, d, "export", "-"}, 0, "date,time,ml,description,icon"},
        {{at, d, "export", "--format=json", "-"}, 0, "",
         [](const Json& j) { EXPECT_FALSE(j.is_discarded()) << "export - wrote no JSON"; }},
        {{at, d, "export", "/dev/stdout"}, 0, "早茶"},
        {{"help"}, 0, "completion bash|zsh|fish"},
        {{"help", "day"}, 0, "用法: tidelo day DATE"},
        {{"day", "--help"}, 0, "用法: tidelo day DATE"},
        {{"help", "frob"}, 2, "未知命令：frob"},
        {{"drink", "--version"}, 0, "tidelo 1.0.0"},
        {{"completion", "bash"}, 0, "complete -F _tidelo tidelo"},
        {{"completion", "zsh"}, 0, "#compdef tidelo"},
        {{"completion", "fish"}, 0, "__fish_seen_subcommand_from day' -l time -r"},
        {{"completion", "tcsh"}, 2, "不支持的 shell：tcsh"},
    };
    for (const auto& c : cases) {
        const CliRun r = runTidelo(QString(), c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(r.exitCode, c.code) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE((c.code == 0 ? r.out : r.err).contains(QString::fromUtf8(c.says)))
            << what << "\nout: " << r.out.toStdString() << "\nerr: " << r.err.toStdString();
        if (c.json) {
            const Json j = jsonOf(r);
            ASSERT_FALSE(j.is_discarded()) << what << ": not JSON:\n" << r.out.toStdString();
            c.json(j);
        }
    }
    // The export's summary goes to standard error when the data takes standard output.
    const CliRun exported = runTidelo(d, {QStringLiteral("export"), QStringLiteral("-")});
    EXPECT_TRUE(exported.out.contains(QStringLiteral("date,time,ml,description,icon")));
    EXPECT_FALSE(exported.out.contains(QStringLiteral("已导出")));
    EXPECT_TRUE(exported.err.contains(QStringLiteral("已导出"))) << exported.err.toStdString();
    EXPECT_FALSE(QFile::exists(QStringLiteral("-")));
}

TEST(CliForms, BashCompletionOffersTheCommandsOptionsAndSubcommands) {
    const CliRun script = runTidelo(QString(), {QStringLiteral("completion"), QStringLiteral("bash")});
    ASSERT_EQ(script.exitCode, 0);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("tidelo.bash")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script.out.toUtf8());
    file.close();
    struct Case {
        QString line;  // the words typed so far; the last is being completed
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("tidelo dri"), QStringLiteral("drink")},
        {QStringLiteral("tidelo drink 250 --d"), QStringLiteral("--desc")},
        {QStringLiteral("tidelo --data-dir /tmp presets r"), QStringLiteral("remove reset")},
        {QStringLiteral("tidelo export --format j"), QStringLiteral("json")},
        {QStringLiteral("tidelo help pl"), QStringLiteral("plan")},
        {QStringLiteral("tidelo completion z"), QStringLiteral("zsh")},
    };
    for (const auto& c : cases) {
        QProcess bash;
        bash.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral("source \"$0\"; COMP_WORDS=($1); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                   "_tidelo; echo \"${COMPREPLY[*]}\""),
                    file.fileName(), c.line});
        ASSERT_TRUE(bash.waitForFinished(30'000));
        EXPECT_EQ(QString::fromUtf8(bash.readAllStandardOutput()).trimmed(), c.expected) << c.line.toStdString();
        EXPECT_EQ(bash.readAllStandardError(), QByteArray()) << c.line.toStdString();
    }
}

TEST(CliForms, WithoutADisplayTheWindowSaysWhatStillWorks) {
    QTemporaryDir dir;
    const CliRun r = runTidelo(dir.path(), {}, CliRunOptions{.unset = {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                                                        QStringLiteral("QT_QPA_PLATFORM")}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("需要图形显示"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("tidelo help"))) << r.err.toStdString();
}
