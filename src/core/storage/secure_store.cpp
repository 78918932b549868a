/*
 * Stores credentials through asynchronous keychain jobs, with an in-memory map to fall back on.
 * Each keychain operation starts a job, waits for it and judges its error code; a failure that
 * counts as loss of the keychain sets a flag, and from then on this object's operations go to
 * memory alone. readCredential sits on top and consults the preferences when the secure store
 * yields nothing.
 */
#include "storage/secure_store.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <memory>

#include "storage/preference_store.h"
#include "utils/log.h"

namespace tidelo {

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    const auto it = values_.constFind(key);
    co_return it == values_.constEnd() ? std::nullopt : std::optional(*it);
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value) {
    values_.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key) {
    values_.remove(key);
    co_return;
}

KeychainSecureStore::KeychainSecureStore(QString serviceName) : service_(std::move(serviceName)) {}

// The switch is one-way for the life of the object; the early return keeps a second failure, say
// from an overlapping call, from logging again.
void KeychainSecureStore::switchToMemory(const QString& why) {
    if (fallback_) return;
    fallback_ = true;
    log::line(QStringLiteral("SecureStore: no keychain available (%1); credentials are kept in memory for this run")
                  .arg(why));
}

namespace {

// Takes ownership for the length of the wait and hands the job back, so the caller can still read
// its error and data.
template <typename Job>
QCoro::Task<std::unique_ptr<Job>> runJob(std::unique_ptr<Job> job) {
    // The unique_ptr owns the job; if it also deleted itself after finishing, it would be freed
    // twice.
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    co_return job;
}

// Errors that speak against the keychain as a whole rather than against one entry.
bool unavailable(QKeychain::Error e) {
    return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented || e == QKeychain::OtherError ||
           e == QKeychain::AccessDenied || e == QKeychain::AccessDeniedByUser;
}

}  // namespace

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    if (!fallback_) {
        auto job = std::make_unique<QKeychain::ReadPasswordJob>(service_);
        job->setKey(key);
        job = co_await runJob(std::move(job));
        if (job->error() == QKeychain::NoError) co_return job->textData();
        if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
        // Other errors count as no entry and leave the keychain in use.
        if (!unavailable(job->error())) co_return std::nullopt;
        switchToMemory(job->errorString());
    }
    co_return co_await memory_.read(key);
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
    if (!fallback_) {
        auto job = std::make_unique<QKeychain::WritePasswordJob>(service_);
        job->setKey(key);
        job->setTextData(value);
        job = co_await runJob(std::move(job));
        if (job->error() == QKeychain::NoError) co_return;
        // Unlike read, any error switches here, so the value lands in memory, where later reads
        // look for it.
        switchToMemory(job->errorString());
    }
    co_await memory_.write(key, value);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
    if (!fallback_) {
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(service_);
        job->setKey(key);
        job = co_await runJob(std::move(job));
        // An entry that was not there is as good as removed.
        if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) co_return;
        switchToMemory(job->errorString());
    }
    co_await memory_.remove(key);
}

// Both stores are held by reference across the wait, so they must outlive the task; the key is a
// copy.
QCoro::Task<std::optional<QString>> readCredential(SecureStore& secure, const PreferenceStore& prefs, QString key) {
    if (auto value = co_await secure.read(key)) co_return value;
    // An earlier installation kept this credential as a plain preference; read it as a text.
    const QVariant legacy = prefs.value(key);
    // Checking the type here, instead of calling getString, makes a preference of another type
    // count as no credential rather than throw.
    if (legacy.typeId() == QMetaType::QString) co_return legacy.toString();
    co_return std::nullopt;
}

}  // namespace tidelo
