#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "app_services.h"

namespace tidelo {

// The settings page's data card: the day totals and drinks exported to a file and imported from
// one (the same forms as `tidelo export` / `tidelo import`), and a backup of the store taken now.
// Each operation ends with `succeeded` or `failed` carrying the sentence to show.
class DataController : public QObject {
    Q_OBJECT
    Q_PROPERTY(tidelo::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    // Where a file dialog opens first: the user's documents folder (home without one).
    Q_PROPERTY(QUrl documentsFolder READ documentsFolder CONSTANT)

public:
    explicit DataController(QObject* parent = nullptr);

    AppServices* services() const { return services_; }
    void setServices(AppServices* services);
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
    void servicesChanged();
    void succeeded(const QString& message);
    void failed(const QString& message);

private:
    template <typename F>
    void run(F&& body);

    QPointer<AppServices> services_;
};

}  // namespace tidelo
