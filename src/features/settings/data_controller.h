#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>

namespace tidelo {

class Clock;
class Database;
class PreferenceStore;
class UserProvider;

// The settings page's data card: the day totals and drinks exported to a file and imported from
// one (the same forms as `tidelo export` / `tidelo import`), and a backup of the store taken now.
// Each operation ends with `succeeded` or `failed` carrying the sentence to show.
class DataController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("service_types.h")
    // What it works on, each set once by the page that builds it.
    Q_PROPERTY(tidelo::UserProvider* userProvider MEMBER user_ REQUIRED)
    Q_PROPERTY(tidelo::PreferenceStore* prefs MEMBER prefs_ REQUIRED)
    Q_PROPERTY(tidelo::Database* database MEMBER database_ REQUIRED)
    Q_PROPERTY(tidelo::Clock* clock MEMBER clock_ REQUIRED)
    // The folder the backups go into (beside the store).
    Q_PROPERTY(QString dataDir MEMBER dataDir_ REQUIRED)
    // Where a file dialog opens first: the user's documents folder (home without one).
    Q_PROPERTY(QUrl documentsFolder READ documentsFolder CONSTANT)

public:
    explicit DataController(QObject* parent = nullptr);
    DataController(UserProvider& user, PreferenceStore& prefs, Database& database, Clock& clock,
                   QString dataDir, QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override {}
    QUrl documentsFolder() const;

    // The file an export offers first: "润汀记-饮水记录-2027-01-05.csv" (today) in the documents
    // folder.
    Q_INVOKABLE QUrl suggestedExportFile() const;
    // Whether `file` exists already (an export asks before replacing it).
    Q_INVOKABLE bool fileExists(const QUrl& file) const;
    // CSV unless the file name ends in ".json". A failure names the file and says why in Chinese.
    Q_INVOKABLE void exportTo(const QUrl& file);
    Q_INVOKABLE void importFrom(const QUrl& file);
    Q_INVOKABLE void backupNow();

signals:
    void succeeded(const QString& message);
    void failed(const QString& message);

private:
    template <typename F>
    void run(F&& body);

    UserProvider* user_ = nullptr;
    PreferenceStore* prefs_ = nullptr;
    Database* database_ = nullptr;
    Clock* clock_ = nullptr;
    QString dataDir_;
};

}  // namespace tidelo
