/*
 * Converts between epoch milliseconds and ISO 8601 UTC text with integer arithmetic. Formatting
 * splits the value into a day number and a time of day, turns the day into a date and fills a
 * fixed buffer; parsing checks layout and ranges, then runs the day arithmetic the other way. What
 * does not fit falls through to QDateTime.
 */
#include "utc_time.h"

#include <QDateTime>

namespace tidelo::server {

namespace {

constexpr qint64 kMsPerDay = 24LL * 3600 * 1000;
// 0001-01-01 and the end of 9999-12-31, in ms since the epoch: the years written with four digits.
constexpr qint64 kFirstMs = -62135596800000LL;
constexpr qint64 kLastMs = 253402300799999LL;

// Days since 1970-01-01 to and from the proleptic Gregorian date (the well-known "civil from
// days" arithmetic over 400-year eras).
void civilFromDays(qint64 z, int* year, int* month, int* day) {
    // Days now count from 0000-03-01: a year that starts in March has its leap day last, so month
    // lengths need no leap case. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10,
    // which gives 1970-01-01.
    z += 719468;
    // Division truncates towards zero, so a negative z is lowered first to get the floor: -1 must
    // land in era -1, not 0, to keep doe within 0 to 146096.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    *day = int(doy - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = int(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

qint64 daysFromCivil(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yoe = year - era * 400;
    // Months count from March as 0, and (153 * m + 2) / 5 is the number of days before month m: 0,
    // 31, 61 for March, April, May.
    const qint64 doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, as it indexes the table; parseIsoTime tests that before it calls.
int daysIn(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

void put(char*& out, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    out += digits;
}

// The number of `count` digits at `at`, or -1.
int digitsAt(const QString& text, int at, int count) {
    int value = 0;
    for (int i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

}  // namespace

QString utcText(qint64 ms) {
    if (ms < kFirstMs || ms > kLastMs) return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
    qint64 days = ms / kMsPerDay;
    qint64 rest = ms % kMsPerDay;
    // -1 ms divides into day 0 and rest -1; borrowing a day makes that day -1 and rest 86399999,
    // so 1969-12-31T23:59:59.999Z.
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    int year = 0, month = 0, day = 0;
    civilFromDays(days, &year, &month, &day);
    char text[24];
    char* out = text;
    put(out, year, 4);
    *out++ = '-';
    put(out, month, 2);
    *out++ = '-';
    put(out, day, 2);
    *out++ = 'T';
    put(out, int(rest / 3600000), 2);
    *out++ = ':';
    put(out, int(rest / 60000 % 60), 2);
    *out++ = ':';
    put(out, int(rest / 1000 % 60), 2);
    *out++ = '.';
    put(out, int(rest % 1000), 3);
    *out++ = 'Z';
    return QString::fromLatin1(text, int(out - text));
}

std::optional<qint64> parseIsoTime(const QString& text) {
    // The size is tested before any indexing, here and in the next condition, so short or empty
    // text never reaches text[19] or back().
    const bool withMs = text.size() == 24 && text[19] == u'.';
    if ((text.size() == 20 || withMs) && text.back() == u'Z' && text[4] == u'-' && text[7] == u'-' &&
        text[10] == u'T' && text[13] == u':' && text[16] == u':') {
        const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
        const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
        const int millis = withMs ? digitsAt(text, 20, 3) : 0;
        // Only what is plainly valid is read here (no hour 24, no year 0): the rest is Qt's to judge.
        if (year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month) && hour >= 0 &&
            hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 && millis >= 0)
            return daysFromCivil(year, month, day) * kMsPerDay + hour * 3600000LL + minute * 60000LL + second * 1000LL +
                   millis;
    }
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) return std::nullopt;
    return time.toMSecsSinceEpoch();
}

}  // namespace tidelo::server
