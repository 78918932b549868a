#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "utils/log.h"

using namespace tidelo;

namespace {

QString read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct FileLog {
    explicit FileLog(const QString& path, qint64 maxBytes, int keep) { log::setFile(path, maxBytes, keep); }
    ~FileLog() { log::setFile({}); }
};

}  // namespace

TEST(LogFile, RotatesBySizeKeepingTheLastFew) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("tidelo.log"));
    {
        FileLog file(path, 2000, 2);
        for (int i = 0; i < 300; ++i) log::line(QStringLiteral("line %1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(40, u'x'));
        // A line far past the cap is cut, so one line never makes the file huge.
        log::line(QString(1 << 20, u'y'));
    }
    const QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{"tidelo.log", "tidelo.log.1", "tidelo.log.2"}));
    for (const QString& name : names)
        EXPECT_LE(QFileInfo(QDir(dir.path()).filePath(name)).size(), 2000 + 200 + 3 * log::kMaxLineChars) << name.toStdString();
    // Newest last, in order across the files, with nothing lost between the kept ones.
    const QString kept = read(path + QStringLiteral(".2")) + read(path + QStringLiteral(".1")) + read(path);
    EXPECT_TRUE(kept.contains(QStringLiteral("line 0299 ")));
    const qsizetype first = kept.indexOf(QStringLiteral("line ")) + 5;
    const int from = kept.mid(first, 4).toInt();
    EXPECT_GT(from, 0) << "the oldest lines are gone";
    for (int i = from; i < 300; ++i)
        EXPECT_TRUE(kept.contains(QStringLiteral("line %1 ").arg(i, 4, 10, QLatin1Char('0')))) << i;
    EXPECT_TRUE(read(path + QStringLiteral(".1")).endsWith(QStringLiteral("yyy…\n")));

    // Opening a log that is already too large starts a fresh one.
    {
        QFile big(path);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(3000, 'o'));
    }
    {
        FileLog file(path, 2000, 2);
        log::line(QStringLiteral("fresh"));
    }
    EXPECT_TRUE(read(path).endsWith(QStringLiteral(" fresh\n")));
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".1")).size(), 3000);
}

TEST(LogFile, AnotherProcessHavingRotatedTheFileIsNotRotatedAgain) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("tidelo.log"));
    FileLog file(path, 1000, 3);
    log::line(QStringLiteral("before"));
    // Another process rotates: this one's open file is now ".1", and the new file is that process's.
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".1")));
    {
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("other process\n");
    }
    // About 75 bytes a line: the renamed file passes 1000 bytes at the 13th, three more follow.
    for (int i = 0; i < 16; ++i) log::line(QString(50, u'z'));
    EXPECT_TRUE(read(path).startsWith(QStringLiteral("other process\n")));
    EXPECT_EQ(read(path).count(QLatin1Char('z')), 3 * 50);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".2")));
    EXPECT_TRUE(read(path + QStringLiteral(".1")).contains(QStringLiteral("before")));
}
