#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QList>
#include <utility>

#include "models/drink_log.h"
#include "state/intake_days.h"

namespace tidelo::intake_transfer {

enum class Format { Csv, Json };

// The columns of both forms, in this order. A CSV file starts with them as its header line.
inline constexpr const char* kHeader = "date,time,ml,description,icon";

// The days as a file: one row per known drink, and for a day whose total is larger than its
// drinks (days recorded before drinks were kept per day) one row without time holding the rest.
// CSV is UTF-8 with a byte-order mark, so spreadsheet programs read the Chinese right; JSON is an
// array of objects with the same five members.
QByteArray exportDays(const QList<IntakeDays::Day>& days, Format format);

// Reads a whole exported file (CSV or JSON, told apart by its first character). Every bad row is
// named with its line (CSV) or element (JSON) number in one UserFacingError, and then nothing is
// returned: a file with errors is imported not at all. Dates after `today` are errors.
QList<std::pair<QDate, DrinkLog>> parseFile(const QByteArray& data, const QDate& today);

// The largest file import reads: decades of drinks are a few megabytes.
inline constexpr qint64 kMaxImportBytes = 8 * 1024 * 1024;

// The content of the file to import. Throws UserFacingError when it cannot be read or is larger
// than kMaxImportBytes (it is then not read at all).
QByteArray readImportFile(const QString& path);

}  // namespace tidelo::intake_transfer
