#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariant>

#include "features/home/logo_tap_counter.h"

namespace tidelo {

class UserProvider;

// What the home tab shows beyond the UserProvider's own properties (greeting, date, status
// figure, calendar cells, the weather card's texts) and the actions its screens start (record a
// drink, edit the cups, adopt the suggested goal, count logo taps). It reads "now" from the
// provider's clock each time a text is read, so the date and the greeting move on with the next
// change notification, as the rest of the screen does.
//
// Built once by the composition root on the app's UserProvider and handed to the home tab, which
// passes it to its cards and sheets: no binding can read it before it has its provider.
class HomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home controller is built by the composition root")

    Q_PROPERTY(QString greeting READ greeting NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    // progress × 100, rounded: the status badge reads "🎉 已达标！" from 100 on.
    Q_PROPERTY(int percent READ percent NOTIFY changed)

    // [{day, look}] with look "empty" (before the 1st), "today", "hit" or "other".
    Q_PROPERTY(QVariantList calendarCells READ calendarCells NOTIFY changed)
    Q_PROPERTY(int calendarRows READ calendarRows NOTIFY changed)
    Q_PROPERTY(int monthHitDays READ monthHitDays NOTIFY changed)

    // "loading" (the weather-and-goal load has not finished), "none" (it finished without
    // weather) or "weather".
    Q_PROPERTY(QString weatherState READ weatherState NOTIFY changed)
    Q_PROPERTY(QString weatherIcon READ weatherIcon NOTIFY changed)
    Q_PROPERTY(QString weatherSummary READ weatherSummary NOTIFY changed)
    Q_PROPERTY(QString weatherDetail READ weatherDetail NOTIFY changed)
    // The suggested goal is shown only when there is one and it differs from the daily goal.
    Q_PROPERTY(bool showSuggestion READ showSuggestion NOTIFY changed)
    Q_PROPERTY(QString suggestionText READ suggestionText NOTIFY changed)
    Q_PROPERTY(bool suggestionAbove READ suggestionAbove NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)

public:
    explicit HomeController(UserProvider& user, QObject* parent = nullptr);

    QString greeting() const;
    QString dateText() const;
    int percent() const;
    QVariantList calendarCells() const;
    int calendarRows() const;
    int monthHitDays() const;
    QString weatherState() const;
    QString weatherIcon() const;
    QString weatherSummary() const;
    QString weatherDetail() const;
    bool showSuggestion() const;
    QString suggestionText() const;
    bool suggestionAbove() const;
    QString explanation() const;

    // Records a drink without waiting for it (a failure is logged).
    Q_INVOKABLE void addDrink(int ml, const QString& description, const QString& icon);
    // Adds (index −1) or replaces the cup at `index`. False, and nothing changes, when the name
    // is blank or the capacity is not a whole number above 0.
    Q_INVOKABLE bool savePreset(int index, const QString& icon, const QString& name, const QString& capacity);
    // Removes the cup at `index`; false (nothing removed) when it is the last one left.
    Q_INVOKABLE bool removePreset(int index);
    Q_INVOKABLE void resetPresets();
    Q_INVOKABLE void adoptDynamicGoal();
    // Counts a logo tap now; returns the taps still needed, 0 when the debug screen opens.
    Q_INVOKABLE int logoTap();
    // Side of a calendar day cell for the card's inner width.
    Q_INVOKABLE double calendarCellSide(double availableWidth) const;

signals:
    void changed();

private:
    UserProvider& user_;
    home::LogoTapCounter taps_;
};

}  // namespace tidelo
