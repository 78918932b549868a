#include "state/intake_transfer.h"

#include <QFile>
#include <QStringList>
#include <QTime>
#include <optional>

#include "models/drink_contract.h"
#include "utils/errors.h"
#include "utils/json.h"

namespace tidelo::intake_transfer {

namespace {

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");
// The earliest day a drink may be imported for.
const QDate kEarliestDate(1970, 1, 1);
// Errors listed in one message before the rest are only counted.
constexpr int kShownErrors = 10;

// A spreadsheet that opens the export takes a cell starting with one of these for a formula (a
// tab or a carriage return may stand before one) and would run it. Such a cell gets a leading
// apostrophe, which spreadsheets read as "text follows"; so does a cell that starts with an
// apostrophe of its own, so that the import takes exactly one off again and gets the text back.
constexpr char16_t kTextMark = u'\'';

bool needsTextMark(const QString& text) {
    if (text.isEmpty()) return false;
    switch (text.front().unicode()) {
        case u'=':
        case u'+':
        case u'-':
        case u'@':
        case u'\t':
        case u'\r':
        case kTextMark:
            return true;
        default:
            return false;
    }
}

// A text cell of an exported file back as it was written.
QString withoutTextMark(QString cell) {
    if (cell.startsWith(kTextMark)) cell.remove(0, 1);
    return cell;
}

QString csvField(QString text) {
    if (needsTextMark(text)) text.prepend(kTextMark);
    // One row per line: a line break inside a description would split the row.
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    if (text.contains(u',') || text.contains(u'"') || text.startsWith(u' ') || text.endsWith(u' '))
        return u'"' + text.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return text;
}

// One record as text, not yet checked. The members follow the column order of kHeader, and the
// brace initialisers below rely on that order.
struct Row {
    QString date, time, ml, description, icon;
};

// Rows of the export, in date order and, within a day, as the day lists its drinks.
QList<Row> rowsOf(const QList<IntakeDays::Day>& days) {
    QList<Row> rows;
    for (const auto& day : days) {
        const QString date = IntakeStore::formatDate(day.date);
        // A day totalling 1500 ml with known drinks of 300 and 200 gets a first row of 1000 ml
        // without time; checkRow accepts the empty time, so the row can be read back.
        if (const int rest = day.unitemizedMl(); rest > 0)
            rows.append({date, QString(), QString::number(rest), QStringLiteral("当日合计（无逐条记录）"),
                         QString()});
        for (const auto& drink : day.drinks)
            rows.append({date, drink.time, QString::number(drink.ml), drink.description, drink.icon});
    }
    return rows;
}

// Splits one CSV line; false (with `why`) for a quote that is not closed or text after a closing one.
bool splitCsvLine(const QString& line, QStringList& fields, QString& why) {
    // quoted holds between the opening and the closing quote, afterQuote from the closing quote to
    // the next comma. The line x,"a, ""b""",y gives three fields: x, then a, "b" and then y.
    QString field;
    bool quoted = false;
    bool afterQuote = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == u'"') {
                // A doubled quote stands for one literal quote; skipping its second half keeps
                // that from being taken as the closing one.
                if (i + 1 < line.size() && line.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                    afterQuote = true;
                }
            } else {
                field += c;
            }
        } else if (c == u',') {
            fields.append(field);
            field.clear();
            afterQuote = false;
        } else if (afterQuote) {
            why = QStringLiteral("引号后面不能再有其他字符");
            // A quote opens a quoted field only at the field's start; in 5" cup it is an ordinary
            // character.
            return false;
        } else if (c == u'"' && field.isEmpty()) {
            quoted = true;
        } else {
            field += c;
        }
    }
    if (quoted) {
        why = QStringLiteral("引号没有闭合");
        return false;
    }
    fields.append(field);
    return true;
}

// Checks one row; returns what is wrong with it, or nothing.
QString checkRow(const Row& row, const QDate& today, std::pair<QDate, DrinkLog>& out) {
    const QDate date = QDate::fromString(row.date.trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) return QStringLiteral("日期“%1”无效，应为 YYYY-MM-DD").arg(row.date);
    if (date > today) return QStringLiteral("日期 %1 在今天之后").arg(row.date);
    // Qt reads "-2026-03-04" as a year before Christ; such a day is not kept as one either.
    if (date < kEarliestDate) return QStringLiteral("日期 %1 太早，应不早于 1970-01-01").arg(row.date);
    const QString time = row.time.trimmed();
    if (!time.isEmpty() && !QTime::fromString(time, QStringLiteral("HH:mm")).isValid())
        return QStringLiteral("时间“%1”无效，应为 HH:mm（留空表示当日没有逐条记录的合计）").arg(row.time);
    bool ok = false;
    const int ml = row.ml.trimmed().toInt(&ok, 10);
    if (!ok || drinkcontract::amountError(ml, drinkcontract::kMinTypedMl))
        return QStringLiteral("饮水量“%1”应为 %2 到 %3 之间的整数")
            .arg(row.ml)
            .arg(drinkcontract::kMinTypedMl)
            .arg(drinkcontract::kMaxMl);
    DrinkLog drink;
    drink.time = time;
    drink.ml = ml;
    drink.description = row.description;
    if (!row.icon.isEmpty()) drink.icon = row.icon;
    out = {date, drink};
    return {};
}

// Always throws, so callers need no return after it. With 12 errors the message gives the total of
// 12, lists 10 and counts the other 2.
[[noreturn]] void fail(const QStringList& errors) {
    QString message = QStringLiteral("导入失败：文件中有 %1 处错误，未导入任何记录。").arg(errors.size());
    for (qsizetype i = 0; i < errors.size() && i < kShownErrors; ++i) message += u'\n' + errors.at(i);
    if (errors.size() > kShownErrors)
        message += QStringLiteral("\n……另有 %1 处错误").arg(errors.size() - kShownErrors);
    throw UserFacingError(message);
}

QList<std::pair<QDate, DrinkLog>> parseCsv(const QString& text, const QDate& today) {
    QList<std::pair<QDate, DrinkLog>> out;
    QStringList errors;
    const QStringList lines = text.split(u'\n');
    bool header = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        const int number = int(i + 1);
        if (!header) {
            if (line.trimmed().compare(QLatin1String(kHeader), Qt::CaseInsensitive) != 0) {
                errors.append(
                    QStringLiteral("第 %1 行：表头应为 %2").arg(number).arg(QLatin1String(kHeader)));
                fail(errors);
            }
            header = true;
            continue;
        }
        QStringList fields;
        QString why;
        if (!splitCsvLine(line, fields, why)) {
            errors.append(QStringLiteral("第 %1 行：%2").arg(number).arg(why));
            continue;
        }
        if (fields.size() != 5) {
            errors.append(QStringLiteral("第 %1 行：应有 5 列，实际有 %2 列").arg(number).arg(fields.size()));
            continue;
        }
        std::pair<QDate, DrinkLog> entry;
        const QString problem = checkRow(
            {fields[0], fields[1], fields[2], withoutTextMark(fields[3]), withoutTextMark(fields[4])}, today,
            entry);
        if (!problem.isEmpty()) {
            errors.append(QStringLiteral("第 %1 行：%2").arg(number).arg(problem));
            continue;
        }
        out.append(entry);
    }
    if (!header) errors.append(QStringLiteral("文件是空的，没有表头 %1").arg(QLatin1String(kHeader)));
    if (!errors.isEmpty()) fail(errors);
    return out;
}

QList<std::pair<QDate, DrinkLog>> parseJson(const QByteArray& data, const QDate& today) {
    nlohmann::json array;
    try {
        array = nlohmann::json::parse(data.constData(), data.constData() + data.size());
    } catch (const nlohmann::json::parse_error& e) {
        throw UserFacingError(
            QStringLiteral("导入失败：文件不是有效的 JSON（第 %1 个字节附近），未导入任何记录。")
                .arg(e.byte));
    } catch (const nlohmann::json::exception&) {
        // A number too large for any value (1e999999).
        throw UserFacingError(QStringLiteral("导入失败：文件不是有效的 JSON（数值超出范围），未导入任何记录。"));
    }
    if (!array.is_array())
        throw UserFacingError(QStringLiteral("导入失败：JSON 文件应为记录的数组，未导入任何记录。"));
    QList<std::pair<QDate, DrinkLog>> out;
    QStringList errors;
    int number = 0;
    for (const auto& element : array) {
        ++number;
        const auto text = [&](const char* name) -> std::optional<QString> {
            if (!element.is_object() || !element.contains(name)) return QString();
            const auto& value = element.at(name);
            if (value.is_string()) return QString::fromStdString(value.get<std::string>());
            if (value.is_number_integer()) return QString::number(value.get<qint64>());
            return std::nullopt;
        };
        Row row;
        const char* names[] = {"date", "time", "ml", "description", "icon"};
        QString* fields[] = {&row.date, &row.time, &row.ml, &row.description, &row.icon};
        QString problem;
        if (!element.is_object()) problem = QStringLiteral("应为对象");
        for (int f = 0; f < 5 && problem.isEmpty(); ++f) {
            const auto value = text(names[f]);
            if (!value)
                problem = QStringLiteral("“%1”的类型不对").arg(QLatin1String(names[f]));
            else
                *fields[f] = *value;
        }
        std::pair<QDate, DrinkLog> entry;
        if (problem.isEmpty()) problem = checkRow(row, today, entry);
        if (!problem.isEmpty()) {
            errors.append(QStringLiteral("第 %1 条：%2").arg(number).arg(problem));
            continue;
        }
        out.append(entry);
    }
    if (!errors.isEmpty()) fail(errors);
    return out;
}

}  // namespace

QByteArray exportDays(const QList<IntakeDays::Day>& days, Format format) {
    const QList<Row> rows = rowsOf(days);
    if (format == Format::Json) {
        // ordered_json keeps the members in the order written here; plain nlohmann::json would
        // sort them by name.
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& row : rows) {
            array.push_back({{"date", row.date.toStdString()},
                             {"time", row.time.toStdString()},
                             {"ml", row.ml.toInt()},
                             {"description", row.description.toStdString()},
                             {"icon", row.icon.toStdString()}});
        }
        return QByteArray::fromStdString(array.dump(2)) + '\n';
    }
    QString text = QLatin1String(kHeader) + QStringLiteral("\r\n");
    for (const auto& row : rows) {
        text +=
            QStringList{row.date, row.time, row.ml, csvField(row.description), csvField(row.icon)}.join(u',');
        text += QStringLiteral("\r\n");
    }
    return kBom + text.toUtf8();
}

QList<std::pair<QDate, DrinkLog>> parseFile(const QByteArray& data, const QDate& today) {
    QByteArray body = data;
    // The mark has to go first: left in place, it would hide the opening bracket of a JSON file
    // from the test below.
    if (body.startsWith(kBom)) body.remove(0, kBom.size());
    const QByteArray start = body.trimmed().left(1);
    // Only an opening bracket, after any whitespace, selects JSON. Everything else, an empty file
    // or a single JSON object included, goes to parseCsv, which reports the missing header.
    if (start == "[") return parseJson(body, today);
    return parseCsv(QString::fromUtf8(body), today);
}

QByteArray readImportFile(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw UserFacingError(QStringLiteral("无法读取文件 %1：%2").arg(path, in.errorString()));
    // The size is checked on the open file, and the read stops at the limit all the same: a file
    // that grows meanwhile (or a device that reports no size) is no exception.
    if (in.size() > kMaxImportBytes)
        throw UserFacingError(QStringLiteral("文件 %1 太大（超过 %2 MB），无法导入").arg(path).arg(kMaxImportBytes >> 20));
    QByteArray data = in.read(kMaxImportBytes + 1);
    if (data.size() > kMaxImportBytes)
        throw UserFacingError(QStringLiteral("文件 %1 太大（超过 %2 MB），无法导入").arg(path).arg(kMaxImportBytes >> 20));
    return data;
}

}  // namespace tidelo::intake_transfer
