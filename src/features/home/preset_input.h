#pragma once

#include <QString>
#include <optional>

#include "models/drink_preset.h"

namespace tidelo::home {

// The cup editor's input check: the name without surrounding blanks must not be empty, and the
// capacity (trimmed) must be a whole decimal number above 0. Anything else gives no preset and
// the editor shows "请填写名称和有效容量".
std::optional<DrinkPreset> parsePresetInput(const QString& icon, const QString& name, const QString& capacity);

}  // namespace tidelo::home
