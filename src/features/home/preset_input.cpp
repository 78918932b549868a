#include "features/home/preset_input.h"

#include <QRegularExpression>

#include "models/drink_contract.h"

namespace tidelo::home {

std::optional<DrinkPreset> parsePresetInput(const QString& icon, const QString& name, const QString& capacity) {
    const QString trimmedName = name.trimmed();
    const QString trimmedCapacity = capacity.trimmed();
    // Digits only (an optional sign), so "1e3", "0x20", "350.0" and "３５０" are refused
    // rather than read some other way.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (trimmedName.isEmpty() || !decimal.match(trimmedCapacity).hasMatch()) return std::nullopt;
    bool ok = false;
    const int ml = trimmedCapacity.toInt(&ok, 10);
    // A cup records its amount, icon and name as one drink, so it keeps to what a drink may be.
    if (!ok || drinkcontract::amountError(ml, drinkcontract::kMinTypedMl) ||
        drinkcontract::textError(icon, trimmedName))
        return std::nullopt;
    return DrinkPreset{icon, trimmedName, ml};
}

}  // namespace tidelo::home
