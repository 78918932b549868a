#pragma once

#include <QString>
#include <optional>

namespace tidelo {

// What a drink may be, for everything that records one and for our backend that stores it: the
// same numbers on both sides, so a drink the app records is never refused by our own server (and
// left on the failed list), and the server never stores what the app could not show.
namespace drinkcontract {

// The assistant records 0 ml when it is given no amount; a negative amount is no drink.
inline constexpr int kMinMl = 0;
inline constexpr int kMaxMl = 9999;
// An amount a person types in (the history page, the command line, an imported file) is at
// least this: a typed 0 records nothing.
inline constexpr int kMinTypedMl = 1;
// Lengths in UTF-16 code units, as QString counts them on both sides.
inline constexpr int kMaxIconLength = 32;
inline constexpr int kMaxDescriptionLength = 200;
// The client-made identity of a drink ("local_{ms}_{n}").
inline constexpr int kMaxLocalIdLength = 100;

// Why this amount is no drink (a message for the user), or nothing. minMl is kMinMl or kMinTypedMl.
std::optional<QString> amountError(long long ml, int minMl = kMinMl);
// Why this icon or description cannot be stored, or nothing.
std::optional<QString> textError(const QString& icon, const QString& description);
// Both checks.
std::optional<QString> drinkError(long long ml, const QString& icon, const QString& description,
                                  int minMl = kMinMl);

}  // namespace drinkcontract

}  // namespace tidelo
