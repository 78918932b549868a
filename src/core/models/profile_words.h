#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace tidelo {

// The profile's words as the logic sees them. The profile stores (and the backend mirrors) the
// Chinese labels the screens show; they are read into these at the edge, so no rule compares
// display texts, and written back as the same labels.

enum class Gender { male, female, other };
enum class ActivityLevel { sedentary, light, moderate, intense };
enum class ReminderStyle { gentle, lively, serious };

// In the order the screens offer them.
inline constexpr std::array kGenders{Gender::male, Gender::female, Gender::other};
inline constexpr std::array kActivityLevels{ActivityLevel::sedentary, ActivityLevel::light, ActivityLevel::moderate,
                                            ActivityLevel::intense};
inline constexpr std::array kReminderStyles{ReminderStyle::gentle, ReminderStyle::lively, ReminderStyle::serious};

// "男", "女", "其他".
QString label(Gender gender);
// "久坐", "轻度", "中度", "高强度".
QString label(ActivityLevel level);
// "温柔", "活泼", "严肃".
QString label(ReminderStyle style);

// A stored label read back. Anything unknown reads as the default the profile starts with
// (男, 久坐, 温柔); "中等" and "较多" also name the moderate and intense levels.
Gender genderOf(const QString& label);
ActivityLevel activityLevelOf(const QString& label);
ReminderStyle reminderStyleOf(const QString& label);

// The labels of a list of words, for the screens' chips.
template <typename Words>
QStringList labels(const Words& words) {
    QStringList out;
    for (const auto word : words) out << label(word);
    return out;
}

}  // namespace tidelo
