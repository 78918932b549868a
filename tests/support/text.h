#pragma once

#include <QString>

// The tests write their Chinese texts as plain UTF-8 literals.
inline QString s(const char* text) { return QString::fromUtf8(text); }
