/*
 * Maps the profile's enums to their stored Chinese labels and back. Reading reuses the writing
 * side: wordOf compares the text with label() of each listed word, so a new word needs both a case
 * here and an entry in the header's array.
 */
#include "models/profile_words.h"

namespace tidelo {

QString label(Gender gender) {
    switch (gender) {
    case Gender::male: return QStringLiteral("男");
    case Gender::female: return QStringLiteral("女");
    case Gender::other: return QStringLiteral("其他");
    }
    // Reached only by a value outside the enum, such as a cast integer; it gets the default label.
    return QStringLiteral("男");
}

QString label(ActivityLevel level) {
    switch (level) {
    case ActivityLevel::sedentary: return QStringLiteral("久坐");
    case ActivityLevel::light: return QStringLiteral("轻度");
    case ActivityLevel::moderate: return QStringLiteral("中度");
    case ActivityLevel::intense: return QStringLiteral("高强度");
    }
    return QStringLiteral("久坐");
}

QString label(ReminderStyle style) {
    switch (style) {
    case ReminderStyle::gentle: return QStringLiteral("温柔");
    case ReminderStyle::lively: return QStringLiteral("活泼");
    case ReminderStyle::serious: return QStringLiteral("严肃");
    }
    return QStringLiteral("温柔");
}

namespace {

template <typename Word, size_t N>
Word wordOf(const QString& text, const std::array<Word, N>& words, Word fallback) {
    for (const Word word : words)
        if (label(word) == text) return word;
    return fallback;
}

}  // namespace

Gender genderOf(const QString& text) { return wordOf(text, kGenders, Gender::male); }

ActivityLevel activityLevelOf(const QString& text) {
    // label() writes "中度" for this level, so a profile read with "中等" changes spelling when
    // written back.
    if (text == QStringLiteral("中等")) return ActivityLevel::moderate;
    if (text == QStringLiteral("较多")) return ActivityLevel::intense;
    return wordOf(text, kActivityLevels, ActivityLevel::sedentary);
}

ReminderStyle reminderStyleOf(const QString& text) { return wordOf(text, kReminderStyles, ReminderStyle::gentle); }

}  // namespace tidelo
