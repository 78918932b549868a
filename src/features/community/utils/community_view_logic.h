#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "features/community/models/care_contact.h"

namespace tidelo::community {

// The mini ring's arc: green from 80 %, orange from 40 %, red below ("#66BB6A", "#FFA726",
// "#EF5350").
QString ringColor(double progress);

// The contact card's button: "✓ 已提醒" while locked after a tap, "发送爱心" for a contact who
// has drunk at least 80 % of the goal, else "提醒喝水".
QString remindButtonText(bool reminded, double progress);

// The button pulses for a contact below half the goal, unless just reminded.
bool shouldPulse(bool reminded, double progress);

// The challenge card's badge emoji for a reward id; unknown ids get the generic medal.
QString badgeEmoji(const QString& rewardBadgeId);

// The contacts whose ids are selected, in the contact list's order (not the order of selection);
// unknown ids are ignored.
QList<CareContact> selectedRecipients(const QList<CareContact>& contacts, const QStringList& selectedIds);

// One column of the streak's week calendar.
struct WeekDayCell {
    QString label;  // "一" … "日"
    int dayOfMonth = 0;
    bool today = false;
    bool hit = false;
    bool future = false;
};

// Monday to Sunday of the week holding `now`. A day's amount comes from `monthlyHits` (day of
// month → ml) only when it is in now's month, so days of a neighbouring month never count as hit;
// today uses `todayMl` instead.
QList<WeekDayCell> weekCalendar(const QDateTime& now, const QMap<int, int>& monthlyHits, int todayMl,
                                int dailyGoalMl);

}  // namespace tidelo::community
