#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "storage/database.h"
#include "storage/preference_store.h"
#include "tidelo_run.h"
#include "tidelo_test_paths.h"

using tidelo::test::CliRun;
using tidelo::test::runTidelo;

TEST(AiKeyCommand, NeverTakesTheKeyFromArgumentsOrStoresItInTheClear) {
    QTemporaryDir dir;
    CliRun r = runTidelo(dir.path(), {QStringLiteral("ai-key"), QStringLiteral("sk-0123456789abcdef")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("只从标准输入读取"))) << r.err.toStdString();

    r = runTidelo(dir.path(), {QStringLiteral("ai-key")}, {.input = ""});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有从标准输入读到 API Key"))) << r.err.toStdString();

    r = runTidelo(dir.path(), {QStringLiteral("ai-key")}, {.input = "sk-01234 56789abcdef\n"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("不能包含空白"))) << r.err.toStdString();

    // Without a keychain the key is refused rather than kept anywhere on disk.
    r = runTidelo(dir.path(), {QStringLiteral("ai-key")}, {.input = "sk-0123456789abcdef\n"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("无法访问系统钥匙串，API Key 未保存"))) << r.err.toStdString();
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("0123456789abcdef")) << name.toStdString();
    }
}

TEST(AiKeyCommand, ClearAlsoRemovesAKeyLeftInThePreferences) {
    QTemporaryDir dir;
    {
        tidelo::Database db(dir.filePath(QStringLiteral("tidelo.db")));
        tidelo::PreferenceStore(db).setString(QStringLiteral("deepseek_api_key"), QStringLiteral("sk-legacy-0123456789"));
    }
    CliRun r = runTidelo(dir.path(), {QStringLiteral("ai-key"), QStringLiteral("--status")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, QStringLiteral("已配置 DeepSeek API Key：sk-le...6789\n"));

    runTidelo(dir.path(), {QStringLiteral("ai-key"), QStringLiteral("--clear")});
    tidelo::Database db(dir.filePath(QStringLiteral("tidelo.db")));
    EXPECT_FALSE(tidelo::PreferenceStore(db).contains(QStringLiteral("deepseek_api_key")));
}

TEST(AiKeyCommand, StoresChecksAndClearsTheKeyInARealKeychain) {
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()) {
        GTEST_SKIP() << "no gnome-keyring-daemon";
    }
    QTemporaryDir dir;
    QTemporaryDir keyrings;
    const QString script = QStringLiteral(
        "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
        "printf 'sk-0123456789abcdef\\n' | \"$0\" --data-dir \"$1\" ai-key && "
        "\"$0\" --data-dir \"$1\" ai-key --status && "
        "\"$0\" --data-dir \"$1\" ai-key --clear && "
        "\"$0\" --data-dir \"$1\" ai-key --status");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), keyrings.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral(TIDELO_BINARY),
             dir.path()});
    ASSERT_TRUE(p.waitForFinished(60'000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(out, QStringLiteral("已保存 DeepSeek API Key：sk-01...cdef\n"
                                  "已配置 DeepSeek API Key：sk-01...cdef\n"
                                  "已删除 DeepSeek API Key\n"
                                  "未配置 DeepSeek API Key\n"));
}
