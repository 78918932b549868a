#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

#include "app/tidelo_app.h"
#include "support/temp_core.h"
#include "utils/log.h"

namespace tidelo::test {

// A TideloApp on a temporary data folder, for the QML tests of the start-up and the first screen.
// `profile`: "fresh" (empty store), "onboarded" (a stored profile that finished onboarding) or
// "unreadable" (a stored profile that cannot be decoded).
class AppFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(tidelo::TideloApp* app READ app CONSTANT)

public:
    explicit AppFixture(const QString& profile);
    ~AppFixture() override;

    TideloApp* app() const { return app_.get(); }
    // The debug log lines written since the fixture was made.
    Q_INVOKABLE QStringList logLines() const { return capture_.lines(); }
    // Files a drink in the store's failed upload queue, as the sync does after too many refusals.
    Q_INVOKABLE void seedFailedDrink(int ml, const QString& icon, const QString& description);

private:
    log::Capture capture_;
    TempCore temp_;
    std::unique_ptr<TideloApp> app_;
};

}  // namespace tidelo::test
