/*
 * Turns the free text of a model's answer into a TodayPlanParsed. readPlanAnswer cuts the text
 * down to one candidate JSON object, parses it and hands it to fromMap, which checks the shape
 * field by field and throws on a mismatch. readPlanAnswer catches what the parse and the read
 * throw, logs it with the cut text and returns nullopt, so its callers deal with one kind of
 * failure; a direct caller of fromMap must expect the exception.
 */
#include "features/plan/utils/plan_answer.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

#include "models/json_fields.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

using nlohmann::ordered_json;

constexpr int kLogRawLimit = 600;
constexpr int kLogSliceLimit = 1200;

// The limit counts UTF-16 units without the dots: a longer text cut at 600 comes out 603 long.
QString cut(const QString& text, int limit) {
    return text.size() > limit ? text.left(limit) + QStringLiteral("...") : text;
}

// An element as it reads in a message: text as it is, anything else as its JSON.
QString elementText(const ordered_json& value) {
    // dump() would put quotes around a string and escape its contents, so text takes its own path;
    // a number 12 or a true has no quotes and reads the same either way.
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    return QString::fromStdString(value.dump());
}

}  // namespace

TodayPlanParsed TodayPlanParsed::fromMap(const ordered_json& map) {
    if (!map.is_object()) throw FormatError(QStringLiteral("plan is not an object"));
    TodayPlanParsed parsed;

    const auto slotList = map.find("slots");
    if (slotList != map.end() && !slotList->is_null()) {
        if (!slotList->is_array())
            throw FormatError(QStringLiteral("slots is not a list: %1").arg(elementText(*slotList)));
        for (const auto& element : *slotList) {
            if (!element.is_object())
                throw FormatError(QStringLiteral("slot entry is not an object: %1").arg(elementText(element)));
            parsed.timeSlots.append(PlanTimeSlot::fromMap(element));
        }
    }

    const auto summary = map.find("summary");
    if (summary != map.end() && !summary->is_null()) parsed.summary = elementText(*summary);

    const auto total = map.find("totalMl");
    if (total == map.end() || total->is_null()) {
        parsed.totalMl = 2000;
    } else if (total->is_number()) {
        // Toward zero (2850.7 -> 2850), kept within int.
        const double value = std::trunc(total->get<double>());
        // Converting a double outside int's range is undefined, so the clamp has to come before
        // the cast: 1e12 becomes 2147483647.
        parsed.totalMl = int(std::clamp(value, double(std::numeric_limits<int>::min()),
                                        double(std::numeric_limits<int>::max())));
        if (total->is_number_integer()) {
            const qint64 exact = total->get<qint64>();
            if (exact >= std::numeric_limits<int>::min() && exact <= std::numeric_limits<int>::max())
                parsed.totalMl = int(exact);
        }
    } else {
        throw FormatError(QStringLiteral("totalMl is not a number: %1").arg(elementText(*total)));
    }
    return parsed;
}

std::optional<TodayPlanParsed> readPlanAnswer(const QString& text) {
    // The model is told to answer with the bare object, but often wraps it in a Markdown fence or
    // adds a sentence around it.
    static const QRegularExpression fence(QStringLiteral("```(?:json)?\\s*([\\s\\S]*?)```"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    // The first closed fence wins; an unclosed one does not match and the whole text is searched.
    // A tag the pattern does not know, such as JSON in capitals, is captured too, but the brace
    // search below drops it.
    const QRegularExpressionMatch match = fence.match(text);
    const QString body = match.hasMatch() ? match.captured(1) : text;

    // The last closing brace is taken, not the first, because the slot objects inside close
    // earlier than the plan itself. The start >= end test covers a text such as "} {", where start
    // is 2 and end is 0.
    const qsizetype start = body.indexOf(u'{');
    const qsizetype end = body.lastIndexOf(u'}');
    if (start < 0 || end < 0 || start >= end) {
        log::line(QStringLiteral("PlanProvider._parseJson: no JSON braces. raw(len=%1)=%2")
                      .arg(text.size())
                      .arg(cut(text, kLogRawLimit)));
        return std::nullopt;
    }

    const QString slice = body.mid(start, end - start + 1);
    try {
        const std::string sliceText = slice.toStdString();
        // Checked on the raw text before any value is built; dump(), which elementText uses for
        // error messages, recurses once for each level of nesting.
        if (jsonfield::tooDeepAt(sliceText))
            throw FormatError(QStringLiteral("the JSON is nested too deeply"));
        const ordered_json object = ordered_json::parse(sliceText);
        if (!object.is_object()) throw FormatError(QStringLiteral("the JSON is not an object"));
        return TodayPlanParsed::fromMap(object);
    } catch (...) {
        log::line(QStringLiteral("PlanProvider._parseJson: decode/fromMap failed: %1")
                      .arg(describeException(std::current_exception())));
        log::line(QStringLiteral("PlanProvider._parseJson: jsonSlice(len=%1)=%2")
                      .arg(slice.size())
                      .arg(cut(slice, kLogSliceLimit)));
        return std::nullopt;
    }
}

}  // namespace tidelo
