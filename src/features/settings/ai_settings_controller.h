#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>

namespace tidelo {

class BackgroundTasks;
class PreferenceStore;
class SecureStore;

// The "AI 服务" card: the assistant's API key (kept only in the secure credential store and never
// shown back; the card only knows whether one is set), whether the chat may go through the
// backend's proxy, and the origin of the direct route. The chat reads these at its next start.
class AiSettingsController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("service_types.h")
    // What it works on, each set once by the card that builds it.
    Q_PROPERTY(tidelo::PreferenceStore* prefs MEMBER prefs_ REQUIRED)
    Q_PROPERTY(tidelo::SecureStore* secureStore MEMBER secureStore_ REQUIRED)
    Q_PROPERTY(tidelo::BackgroundTasks* tasks MEMBER tasks_ REQUIRED)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY changed)
    Q_PROPERTY(bool useBackendProxy READ useBackendProxy WRITE setUseBackendProxy NOTIFY changed)
    // The stored origin, "" when the default service is used.
    Q_PROPERTY(QString baseUrl READ baseUrl NOTIFY changed)
    Q_PROPERTY(QString defaultBaseUrl READ defaultBaseUrl CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit AiSettingsController(QObject* parent = nullptr);
    // Reads the stored settings at once.
    AiSettingsController(PreferenceStore& prefs, SecureStore& secureStore, BackgroundTasks& tasks,
                         QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override { refresh(); }

    bool hasKey() const { return hasKey_; }
    bool useBackendProxy() const { return useBackendProxy_; }
    void setUseBackendProxy(bool use);
    QString baseUrl() const { return baseUrl_; }
    QString defaultBaseUrl() const;
    bool busy() const { return busy_; }

    // Reads whether a key is stored, the proxy switch and the origin.
    Q_INVOKABLE void refresh();
    // Stores a pasted key (surrounding blanks dropped). Answers through finished().
    Q_INVOKABLE void saveKey(const QString& key);
    Q_INVOKABLE void removeKey();
    // Stores the direct route's origin ("" restores the default). Returns the error text for an
    // address that is not an origin, or one that would send the key unencrypted to another
    // machine; "" when it was stored.
    Q_INVOKABLE QString saveBaseUrl(const QString& text);

    QCoro::Task<void> runRefresh();
    QCoro::Task<void> runSaveKey(QString key);
    QCoro::Task<void> runRemoveKey();

    // The normalised origin ("https://host[:port]") of an address, or "" when it is not one.
    static QString normaliseOrigin(const QString& text);

signals:
    void changed();
    void busyChanged();
    // The outcome of saveKey / removeKey for a toast: kind "success", "info" or "error".
    void finished(const QString& kind, const QString& message);

private:
    void setBusy(bool busy);
    bool keychainUnavailable() const;

    PreferenceStore* prefs_ = nullptr;
    SecureStore* secureStore_ = nullptr;
    BackgroundTasks* tasks_ = nullptr;
    bool hasKey_ = false;
    bool useBackendProxy_ = true;
    QString baseUrl_;
    bool busy_ = false;
};

}  // namespace tidelo
