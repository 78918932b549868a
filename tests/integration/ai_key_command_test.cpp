#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "storage/database.h"
#include "storage/preference_store.h"
#include "support/fake_chat_server.h"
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

// On a machine without a keychain the key comes from the environment variable or from the data
// folder's `ai-key` file (written by `ai-key --file`, readable by the user only); the variable
// comes first, a file other users may read is not used, and the chat sends the key it found.
TEST(AiKeyCommand, WithoutAKeychainTheKeyComesFromTheVariableOrAPrivateFile) {
    QTemporaryDir dir;
    tidelo::test::FakeChatServer chat;
    {
        tidelo::Database db(dir.filePath(QStringLiteral("tidelo.db")));
        tidelo::PreferenceStore prefs(db);
        prefs.setString(QStringLiteral("ai_base_url"), chat.baseUrl());
        prefs.setBool(QStringLiteral("ai_use_backend_proxy"), false);
    }
    const QString keyFile = dir.filePath(QStringLiteral("ai-key"));
    const std::vector<std::pair<QString, QString>> withVariable = {
        {QStringLiteral("TIDELO_AI_KEY"), QStringLiteral("sk-env-0123456789wxyz")}};
    const auto keySent = [&](const std::vector<std::pair<QString, QString>>& environment) {
        chat.enqueue(tidelo::test::FakeChatServer::Reply::stream(
            {tidelo::test::sse::text(QStringLiteral("好的")), tidelo::test::sse::done()}));
        const CliRun r = runTidelo(dir.path(), {QStringLiteral("chat"), QStringLiteral("你好")},
                                   {.environment = environment});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return chat.requests().empty() ? QByteArray() : chat.requests().back().header("Authorization");
    };

    // The refusal names both ways out.
    CliRun r = runTidelo(dir.path(), {QStringLiteral("ai-key")}, {.input = "sk-file-0123456789abcd\n"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("TIDELO_AI_KEY"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("tidelo ai-key --file"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(keyFile)) << r.err.toStdString();

    r = runTidelo(dir.path(), {QStringLiteral("ai-key"), QStringLiteral("--file")},
                  {.input = "sk-file-0123456789abcd\n"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QFile::permissions(keyFile),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    r = runTidelo(dir.path(), {QStringLiteral("ai-key"), QStringLiteral("--status")});
    EXPECT_EQ(r.out, QStringLiteral("已配置 DeepSeek API Key：sk-fi...abcd（来自文件 %1）\n").arg(keyFile));
    EXPECT_EQ(keySent({}), "Bearer sk-file-0123456789abcd");

    r = runTidelo(dir.path(), {QStringLiteral("ai-key"), QStringLiteral("--status")},
                  {.environment = withVariable});
    EXPECT_EQ(r.out, QStringLiteral("已配置 DeepSeek API Key：sk-en...wxyz（来自环境变量 TIDELO_AI_KEY）\n"));
    EXPECT_EQ(keySent(withVariable), "Bearer sk-env-0123456789wxyz");

    // Readable by others: not used, and the status says what to do.
    ASSERT_TRUE(QFile::setPermissions(
        keyFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    r = runTidelo(dir.path(), {QStringLiteral("ai-key"), QStringLiteral("--status")});
    EXPECT_EQ(r.out, QStringLiteral("未配置 DeepSeek API Key\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("chmod 600 ") + keyFile)) << r.err.toStdString();

    r = runTidelo(dir.path(), {QStringLiteral("ai-key"), QStringLiteral("--clear")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(keyFile));
}
