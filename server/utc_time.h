#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace tidelo::server {

// A time as the API writes it, "2026-03-05T01:00:00.000Z", the same text as
// QDateTime(ms, UTC).toString(Qt::ISODateWithMs) but worked out directly: a month pull writes
// hundreds, and Qt's formatting was most of its time.
QString utcText(qint64 ms);

// The reverse for the forms the app sends ("…T01:00:00.000Z" and "…T01:00:00Z"), read directly;
// any other text is left to QDateTime::fromString(text, Qt::ISODateWithMs), so what is accepted
// and what it means stay Qt's. nullopt when it is no valid time.
std::optional<qint64> parseIsoTime(const QString& text);

}  // namespace tidelo::server
