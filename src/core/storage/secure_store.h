#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace tidelo {

class PreferenceStore;

// The platform's credential store (Keychain on macOS, Secret Service on Linux).
class SecureStore : public QObject {
    Q_OBJECT

public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// Holds credentials for this process only. Used by tests, and as the fallback when no keychain
// service answers: a credential is never written to disk in the clear.
class MemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QHash<QString, QString> values_;
};

// QtKeychain-backed store. The service name keeps installs with different data folders apart.
// When the keychain cannot be reached it logs that once and keeps credentials in memory.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString serviceName);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    bool usingMemoryFallback() const { return fallback_; }

private:
    void switchToMemory(const QString& why);

    QString service_;
    bool fallback_ = false;
    MemorySecureStore memory_;
};

// Reads a credential; when the secure store has no entry, a value an earlier installation left
// under the same name in the preference store is used instead.
QCoro::Task<std::optional<QString>> readCredential(SecureStore& secure, const PreferenceStore& prefs, QString key);

}  // namespace tidelo
