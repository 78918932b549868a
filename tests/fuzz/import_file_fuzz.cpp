// A file given to `tidelo import` (or the settings' import): CSV or JSON, as exported, through
// intake_transfer::parseFile. A file with errors is refused as a whole (UserFacingError). An
// accepted one is merged into a store, and then the store's own export must read back without an
// error and change nothing when merged again: in JSON exactly, in CSV with the line breaks inside
// a description turned into spaces (one row per line) and nothing else.
//
// Input: the file's bytes, as they are.

#include <QStringList>
#include <stdexcept>

#include "fuzz_support.h"
#include "state/intake_days.h"
#include "state/intake_transfer.h"
#include "utils/errors.h"

using namespace tidelo;

namespace {

using Drinks = QList<std::pair<QDate, DrinkLog>>;

// The store's days as one list of dated drinks, a day's unitemized rest as a drink without time.
QStringList describe(const QList<IntakeDays::Day>& days) {
    QStringList out;
    for (const auto& day : days) {
        out << QStringLiteral("%1 total %2").arg(day.date.toString(Qt::ISODate)).arg(day.totalMl);
        for (const auto& d : day.drinks)
            out << QStringLiteral("  %1 %2 [%3] [%4]").arg(d.time).arg(d.ml).arg(d.description, d.icon);
    }
    return out;
}

QString flattened(QString text) {
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tidelo::fuzz::ensureApp();
    const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    AppCore& core = tidelo::fuzz::recycledCore(200);
    const QDate today = core.clock().today();

    Drinks drinks;
    try {
        drinks = intake_transfer::parseFile(file, today);
    } catch (const UserFacingError& e) {
        if (QString::fromUtf8(e.what()).isEmpty()) throw std::logic_error("a refusal without a message");
        return 0;
    }
    for (const auto& [date, drink] : drinks) {
        if (!date.isValid() || date > today) throw std::logic_error("a date after today was accepted");
        if (drink.ml < 1 || drink.ml > IntakeStore::kMaxDayMl) throw std::logic_error("an amount out of range was accepted");
    }

    IntakeDays days(core.prefs(), core.clock());
    const int goal = 2000;
    const auto first = days.merge(drinks, goal);
    if (first.added + first.skipped != int(drinks.size())) throw std::logic_error("merge lost count of the drinks");
    const QList<IntakeDays::Day> stored = days.all();

    const auto readBack = [&](intake_transfer::Format format, const char* name) {
        try {
            return intake_transfer::parseFile(intake_transfer::exportDays(stored, format), today);
        } catch (const UserFacingError& e) {
            throw std::logic_error(std::string("the ") + name + " export is refused: " + e.what());
        }
    };

    // The export in JSON reads back to the same store.
    const Drinks again = readBack(intake_transfer::Format::Json, "JSON");
    if (days.merge(again, goal).added != 0) throw std::logic_error("merging the JSON export added drinks");
    if (describe(days.all()) != describe(stored)) throw std::logic_error("merging the JSON export changed the store");

    // The CSV export reads back to the same drinks, their descriptions on one line.
    const Drinks fromCsv = readBack(intake_transfer::Format::Csv, "CSV");
    if (fromCsv.size() != again.size()) throw std::logic_error("the CSV export has another number of rows");
    for (qsizetype i = 0; i < again.size(); ++i) {
        const auto& [date, drink] = again.at(i);
        const auto& [csvDate, csvDrink] = fromCsv.at(i);
        if (csvDate != date || csvDrink.time != drink.time || csvDrink.ml != drink.ml ||
            csvDrink.description != flattened(drink.description) || csvDrink.icon != flattened(drink.icon))
            throw std::logic_error("a CSV row reads back otherwise than it was stored");
    }
    return 0;
}
