#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app_services.h"
#include "providers/user_provider.h"

namespace tidelo {

class AppCore;

// The application object behind the window: it runs the start-up sequence behind the loading
// page and then says which route comes first. It does not follow the UserProvider afterwards:
// leaving onboarding happens only through the "/home" route.
class TideloApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app object is created once by the composition root")
    // True from creation until the start-up sequence has ended, successfully or not.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // "/home" when the loaded profile finished onboarding, "/onboarding" otherwise; "" while loading.
    Q_PROPERTY(QString initialRoute READ initialRoute NOTIFY loadingChanged)
    // Why the stored state could not be read at start-up (Chinese, for the user); "" otherwise.
    // The window then explains it instead of showing an empty day that the next tap would store.
    Q_PROPERTY(QString startUpError READ startUpError NOTIFY loadingChanged)
    // The one UserProvider, handed to every screen.
    Q_PROPERTY(tidelo::UserProvider* userProvider READ userProvider CONSTANT)
    // The services, handed to the screens whose controllers act through them.
    Q_PROPERTY(tidelo::AppServices* services READ services CONSTANT)

public:
    explicit TideloApp(AppCore& core, QObject* parent = nullptr);

    // Starts the start-up sequence without waiting for it, so the first frame shows the loading
    // page. Call once.
    Q_INVOKABLE void start();

    bool loading() const { return loading_; }
    QString initialRoute() const { return initialRoute_; }
    QString startUpError() const { return startUpError_; }
    // Reads the user's state again after another process changed the store (not while loading,
    // and not after a failed start-up). Never throws: a failure is logged.
    void reloadFromStore();
    UserProvider* userProvider() const;
    AppServices* services() const;

    // The pages by the names other programs use for them (the D-Bus interface): the tabs home,
    // plan, chat, community and settings, then history (the history screen over the home tab).
    static const QStringList& pageNames();
    // The shell's tab of a page name; -1 for history or another name.
    Q_INVOKABLE int tabOf(const QString& page) const;
    // Asks the window to show a page (from a notification or the D-Bus interface); a window built
    // later takes the request when its shell is built. Names not in pageNames() are ignored.
    void requestPage(const QString& page);
    // The page asked for and not yet shown ("": none); the request is used up.
    Q_INVOKABLE QString takeRequestedPage();

signals:
    void loadingChanged();
    void pageRequested();

private:
    QCoro::Task<void> runStartUp();

    AppCore& core_;
    bool loading_ = true;
    bool started_ = false;
    QString initialRoute_;
    QString startUpError_;
    QString requestedPage_;
};

}  // namespace tidelo
