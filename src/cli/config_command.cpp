// `tidelo config KEY [VALUE] [--unset]`: shows, sets or removes one preference, as text.

#include <QJsonArray>
#include <QJsonDocument>

#include "app_core.h"
#include "cli/cli.h"
#include "state/state_dump.h"
#include "utils/errors.h"

namespace tidelo {

namespace {

// Turns one preference into text and back, so a value printed by the command can be typed again to
// set it. runConfig strips the flag and takes the key, then removes, prints or writes, depending
// on the flag and on whether a value word follows. Printing goes through asText and writing
// through setAsText, which picks the parser from the type already stored under the key. Keys that
// isCredentialKey recognises are masked when printed and refused when written.
QString asText(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        // Seventeen significant digits bring back exactly the same double when the text is parsed
        // again, at the price of a long form: 0.1 prints as 0.10000000000000001.
        case QMetaType::Double: return QString::number(value.toDouble(), 'g', 17);
        case QMetaType::QStringList:
            return QString::fromUtf8(
                QJsonDocument(QJsonArray::fromStringList(value.toStringList())).toJson(QJsonDocument::Compact));
        default: return value.toString();
    }
}

// A key that exists keeps its type: the text must read as that type, or nothing is written (a
// text where the app expects a number would make the next start-up fail).
void setAsText(PreferenceStore& prefs, const QString& key, const QString& text) {
    const QVariant current = prefs.value(key);
    bool ok = true;
    switch (current.typeId()) {
        case QMetaType::LongLong: {
            // "12.5" and a number beyond 64 bits both clear ok, so the throw comes before the
            // stored value is touched.
            const qint64 v = text.toLongLong(&ok);
            if (!ok) throw UsageError(QStringLiteral("%1 是整数设置项：%2").arg(key, text));
            prefs.setInt(key, v);
            return;
        }
        case QMetaType::Double: {
            const double v = text.toDouble(&ok);
            if (!ok) throw UsageError(QStringLiteral("%1 是数字设置项：%2").arg(key, text));
            prefs.setDouble(key, v);
            return;
        }
        case QMetaType::Bool:
            // The match is exact: "True", "1" and "yes" are refused.
            if (text != QLatin1String("true") && text != QLatin1String("false"))
                throw UsageError(QStringLiteral("%1 只能是 true 或 false：%2").arg(key, text));
            prefs.setBool(key, text == QLatin1String("true"));
            return;
        case QMetaType::QStringList: {
            const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
            if (!doc.isArray()) throw UsageError(QStringLiteral("%1 是文本列表，请写成 JSON 数组：%2").arg(key, text));
            QStringList list;
            // The list is filled completely before it is stored, so ["a",1] throws and leaves the
            // old list in place, while [] stores an empty one.
            for (const auto& item : doc.array()) {
                if (!item.isString()) throw UsageError(QStringLiteral("%1 的元素必须是文本").arg(key));
                list << item.toString();
            }
            prefs.setStringList(key, list);
            return;
        }
        default: prefs.setString(key, text); return;
    }
}

QCoro::Task<int> runConfig(CliContext& ctx) {
    CliArgs args = ctx.args;
    const bool unset = cliargs::takeFlag(args, QStringLiteral("--unset"));
    if (args.isEmpty()) throw UsageError(QStringLiteral("缺少设置项名称"));
    const QString key = args.takeFirst();
    PreferenceStore& prefs = ctx.core.prefs();

    // Removal takes no value word: with both --unset and a value, expectNoMore throws before the
    // key is removed.
    if (unset) {
        cliargs::expectNoMore(args);
        prefs.remove(key);
        co_return 0;
    }
    if (args.isEmpty()) {
        if (!prefs.contains(key)) throw UserFacingError(QStringLiteral("没有设置项 %1").arg(key));
        ctx.out << (isCredentialKey(key) ? credentialMask() : asText(prefs.value(key))) << "\n";
        co_return 0;
    }
    const QString value = args.takeFirst();
    cliargs::expectNoMore(args);
    // Credentials belong in the system keychain, never in the preference file in the clear.
    if (isCredentialKey(key))
        throw UsageError(
            QStringLiteral("%1 是凭据，不能以明文写入设置（API Key 请用 tidelo ai-key）").arg(key));
    setAsText(prefs, key, value);
    co_return 0;
}

}  // namespace

// needsState stays false, so a preference can still be shown or replaced when the start-up could
// not read the user's state.
CliCommand configCommand() {
    return {
        QStringLiteral("config"),
        QStringLiteral("config KEY [VALUE] [--unset]"),
        QStringLiteral("显示、设置（以文本）或删除一个设置项"),
        runConfig,
    };
}

}  // namespace tidelo
