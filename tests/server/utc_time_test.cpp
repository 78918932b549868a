// The API's times, written and read without QDateTime on the common path, against QDateTime itself.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRandomGenerator>

#include "utc_time.h"

using tidelo::server::parseIsoTime;
using tidelo::server::utcText;

namespace {

QString qtText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

std::optional<qint64> qtParse(const QString& text) {
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    return time.isValid() ? std::optional<qint64>(time.toMSecsSinceEpoch()) : std::nullopt;
}

}  // namespace

TEST(UtcTime, WritesWhatQtWritesAcrossTheCalendar) {
    std::vector<qint64> times = {
        0, 1, 999, -1, -1000, 86399999, 86400000,
        951782400000,       // 2000-02-29, a leap day of a century year
        4107456000000,      // 2100-03-01 after a century year that is no leap year
        1772672400000,      // 2026-03-05T01:00:00Z
        -62135596800000,    // 0001-01-01, the first four-digit year
        253402300799999,    // the last millisecond of 9999
        253402300800000,    // and past it, where Qt's own form is used
        -62135596800001,
    };
    for (int i = 0; i < 2000; ++i)
        times.push_back(qint64(QRandomGenerator::global()->bounded(quint64(253402300799999ULL + 62135596800000ULL))) -
                        62135596800000LL);
    for (qint64 ms : times) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(utcText(ms), qtText(ms));
    }
}

TEST(UtcTime, ReadsWhatQtReads) {
    const std::vector<QString> texts = {
        QStringLiteral("2026-03-05T01:00:00.000Z"), QStringLiteral("2026-03-05T01:00:00Z"),
        QStringLiteral("2024-02-29T23:59:59.999Z"), QStringLiteral("2023-02-29T10:00:00.000Z"),  // no such day
        QStringLiteral("2100-02-29T10:00:00.000Z"), QStringLiteral("2000-02-29T10:00:00.000Z"),
        QStringLiteral("2026-13-01T00:00:00.000Z"), QStringLiteral("2026-00-10T00:00:00.000Z"),
        QStringLiteral("2026-03-05T24:00:00.000Z"),  // ISO's end of the day: Qt's to judge
        QStringLiteral("2026-03-05T23:60:00.000Z"), QStringLiteral("2026-03-05T23:59:60.000Z"),
        QStringLiteral("0000-01-01T00:00:00.000Z"), QStringLiteral("0001-01-01T00:00:00.000Z"),
        QStringLiteral("2026-03-05T01:00:00.5Z"),    QStringLiteral("2026-03-05T01:00:00.000+08:00"),
        QStringLiteral("2026-03-05T01:00:00.000"),   // no zone: local time, as Qt reads it
        QStringLiteral("2026-03-05 01:00:00.000Z"), QStringLiteral("2026-03-0xT01:00:00.000Z"),
        QStringLiteral("２０26-03-05T01:00:00.000Z"), QStringLiteral(""), QStringLiteral("yesterday"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(parseIsoTime(text), qtParse(text));
    }
    for (int i = 0; i < 2000; ++i) {
        const qint64 ms = qint64(QRandomGenerator::global()->bounded(quint64(4102444800000ULL)));
        EXPECT_EQ(parseIsoTime(utcText(ms)), ms) << utcText(ms).toStdString();
    }
}
