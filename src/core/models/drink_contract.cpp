/*
 * Checks a drink's amount and texts against the shared limits, returning the first broken rule as
 * a message, or nullopt when all hold.
 */
#include "models/drink_contract.h"

namespace tidelo::drinkcontract {

std::optional<QString> amountError(long long ml, int minMl) {
    // Both bounds are inclusive: with minMl 1, 0 is refused while 1 and 9999 pass.
    if (ml < minMl || ml > kMaxMl) return QStringLiteral("饮水量须在 %1 到 %2 毫升之间").arg(minMl).arg(kMaxMl);
    return std::nullopt;
}

std::optional<QString> textError(const QString& icon, const QString& description) {
    // An emoji outside the BMP counts as two, so 16 of them fill the limit.
    if (icon.size() > kMaxIconLength) return QStringLiteral("饮品图标不能超过 %1 个字符").arg(kMaxIconLength);
    if (description.size() > kMaxDescriptionLength)
        return QStringLiteral("饮水描述不能超过 %1 个字").arg(kMaxDescriptionLength);
    return std::nullopt;
}

std::optional<QString> drinkError(long long ml, const QString& icon, const QString& description, int minMl) {
    if (auto e = amountError(ml, minMl)) return e;
    return textError(icon, description);
}

}  // namespace tidelo::drinkcontract
