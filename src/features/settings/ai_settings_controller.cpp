/*
 * Backs the AI settings card: it loads, checks and saves the API key, the proxy switch and the
 * service address. Switch and address are written to the preferences directly, while the key goes
 * through the credential store in background coroutines that hold busy_ and report through
 * finished(). Of the key itself only hasKey_ is kept here, and changed() announces new values.
 */
#include "features/settings/ai_settings_controller.h"

#include <QUrl>
#include <algorithm>

#include "ai/ai_config.h"
#include "storage/preference_store.h"
#include "storage/secure_store.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

// The same name is used in the credential store and in the preferences, so saving and removing can
// clear a plain copy under it.
const QString kKeyName = QString::fromLatin1(AiConfig::kApiKeyName);
const QString kUseProxyKey = QString::fromLatin1(AiConfig::kUseProxyKey);
const QString kBaseUrlKey = QString::fromLatin1(AiConfig::kBaseUrlKey);

bool isLoopbackHost(const QString& host) {
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

}  // namespace

AiSettingsController::AiSettingsController(QObject* parent) : QObject(parent) {}

AiSettingsController::AiSettingsController(PreferenceStore& prefs, SecureStore& secureStore,
                                           BackgroundTasks& tasks, QObject* parent)
    : QObject(parent), prefs_(&prefs), secureStore_(&secureStore), tasks_(&tasks) {
    // A QCoro task runs at once up to its first suspension, so switch and address are set before
    // the constructor returns; hasKey_ may follow later.
    refresh();
}

QString AiSettingsController::defaultBaseUrl() const {
    return QString::fromLatin1(AiConfig::kDefaultBaseUrl);
}

void AiSettingsController::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

// The cast gives null for any other kind of store, and the answer is then false.
bool AiSettingsController::keychainUnavailable() const {
    const auto* keychain = dynamic_cast<const KeychainSecureStore*>(secureStore_);
    return keychain && keychain->usingMemoryFallback();
}

void AiSettingsController::refresh() {
    tasks_->start(runRefresh(), QStringLiteral("AI settings load"));
}

QCoro::Task<void> AiSettingsController::runRefresh() {
    QPointer<AiSettingsController> self(this);
    // Long-lived: used after an await even when the card has gone.
    PreferenceStore& prefs = *prefs_;
    SecureStore& secure = *secureStore_;
    useBackendProxy_ = AiConfig::readUseBackendProxy(prefs);
    const QVariant stored = prefs.value(kBaseUrlKey);
    // A value of another type is treated like a missing one. An empty baseUrl_ means that no
    // address of one's own is stored.
    baseUrl_ = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    // The preferences are shown without waiting for the key store, which may take longer; a second
    // signal follows for hasKey_.
    emit changed();
    std::optional<QString> key;
    try {
        key = co_await readCredential(secure, prefs, kKeyName);
    } catch (...) {
        log::line(QStringLiteral("AiSettings: cannot read the key store: %1")
                      .arg(describeException(std::current_exception())));
    }
    if (!self) co_return;
    // A failed read leaves `key` empty and so counts as no key, as does a stored value of blanks
    // alone.
    hasKey_ = key && !key->trimmed().isEmpty();
    emit changed();
}

void AiSettingsController::saveKey(const QString& key) {
    // runSaveKey sets busy_ before its first wait, so a second click finds it set and is dropped.
    if (busy_) return;
    tasks_->start(runSaveKey(key), QStringLiteral("AI key save"));
}

QCoro::Task<void> AiSettingsController::runSaveKey(QString key) {
    const QString trimmed = key.trimmed();
    // The checks run before setBusy(true), so their early returns have no busy state to undo.
    // Trimming comes first: a line break after the key is accepted, a blank in its middle is
    // refused.
    if (trimmed.isEmpty()) {
        emit finished(QStringLiteral("error"), QStringLiteral("请先粘贴 API Key"));
        co_return;
    }
    // The key goes into a request header as it is; blanks or control characters inside mean
    // something else was pasted along with it.
    const bool plausible = std::none_of(trimmed.begin(), trimmed.end(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control;
    });
    if (!plausible) {
        emit finished(QStringLiteral("error"), QStringLiteral("API Key 不能包含空格或控制字符"));
        co_return;
    }
    QPointer<AiSettingsController> self(this);
    // Long-lived: used after an await even when the card has gone.
    PreferenceStore& prefs = *prefs_;
    SecureStore& secure = *secureStore_;
    setBusy(true);
    try {
        // The order matters: if the write throws, the copy in the preferences is not removed.
        co_await secure.write(kKeyName, trimmed);
        // The key lives in the credential store only: a plain copy an earlier installation left
        // in the preferences goes.
        prefs.remove(kKeyName);
    } catch (...) {
        log::line(QStringLiteral("AiSettings: saving the key failed: %1")
                      .arg(describeException(std::current_exception())));
        if (!self) co_return;
        setBusy(false);
        emit finished(QStringLiteral("error"), QStringLiteral("API Key 保存失败"));
        co_return;
    }
    if (!self) co_return;
    log::line(QStringLiteral("AiSettings: API key saved (%1)").arg(AiConfig::maskKey(trimmed)));
    hasKey_ = true;
    // Busy ends before finished() is sent, so a handler of that signal can start the next save or
    // removal at once.
    setBusy(false);
    emit changed();
    // A key held only in memory is still a successful save for hasKey_; just the message differs.
    if (keychainUnavailable()) {
        emit finished(QStringLiteral("info"), QStringLiteral("无法访问系统钥匙串，API Key 只在本次运行期间有效"));
    } else {
        emit finished(QStringLiteral("success"), QStringLiteral("API Key 已保存"));
    }
}

void AiSettingsController::removeKey() {
    if (busy_) return;
    tasks_->start(runRemoveKey(), QStringLiteral("AI key removal"));
}

QCoro::Task<void> AiSettingsController::runRemoveKey() {
    QPointer<AiSettingsController> self(this);
    // Long-lived: used after an await even when the card has gone.
    PreferenceStore& prefs = *prefs_;
    SecureStore& secure = *secureStore_;
    setBusy(true);
    try {
        // If this throws, the preferences copy and hasKey_ stay as they were, and the card goes on
        // showing a key.
        co_await secure.remove(kKeyName);
        prefs.remove(kKeyName);
    } catch (...) {
        log::line(QStringLiteral("AiSettings: removing the key failed: %1")
                      .arg(describeException(std::current_exception())));
        if (!self) co_return;
        setBusy(false);
        emit finished(QStringLiteral("error"), QStringLiteral("API Key 删除失败"));
        co_return;
    }
    if (!self) co_return;
    log::line(QStringLiteral("AiSettings: API key removed"));
    hasKey_ = false;
    setBusy(false);
    emit changed();
    emit finished(QStringLiteral("success"), QStringLiteral("API Key 已删除"));
}

void AiSettingsController::setUseBackendProxy(bool use) {
    // Written even when the value equals the one shown, so an explicit choice is stored where only
    // a default applied before. The comparison below only spares the signal.
    prefs_->setBool(kUseProxyKey, use);
    if (useBackendProxy_ == use) return;
    useBackendProxy_ = use;
    emit changed();
}

// Accepts scheme, host and optional port, and returns an empty string for anything else. Trailing
// slashes go first, so "/" at the end passes while "/v1" is refused as a path. "host:8080" fails
// too: QUrl reads "host" as the scheme and finds no host.
QString AiSettingsController::normaliseOrigin(const QString& text) {
    QString trimmed = text.trimmed();
    while (trimmed.endsWith(u'/')) trimmed.chop(1);
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return {};
    if (!url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment()) return {};
    // The fully encoded form is plain ASCII, with an international host name in its punycode
    // spelling.
    return url.toString(QUrl::FullyEncoded);
}

// Returns the error text for the card, or an empty string on success. Blank input is valid and
// clears the stored address.
QString AiSettingsController::saveBaseUrl(const QString& text) {
    PreferenceStore& prefs = *prefs_;
    QString origin;
    if (!text.trimmed().isEmpty()) {
        origin = normaliseOrigin(text);
        if (origin.isEmpty()) return QStringLiteral("请填写服务地址，例如 %1").arg(defaultBaseUrl());
        // The key travels in a request header: unencrypted only to this machine itself.
        if (QUrl(origin).scheme() == QLatin1String("http") && !isLoopbackHost(QUrl(origin).host())) {
            return QStringLiteral("只有本机地址可以使用 http://，其他地址请使用 https://");
        }
    }
    // Called straight from QML: a store error becomes the card's error line, never an exception
    // in the engine.
    try {
        if (origin.isEmpty()) {
            prefs.remove(kBaseUrlKey);
        } else {
            prefs.setString(kBaseUrlKey, origin);
        }
    } catch (...) {
        log::line(QStringLiteral("AiSettings: saving the service address failed: %1")
                      .arg(describeException(std::current_exception())));
        return QStringLiteral("保存失败，请重试");
    }
    // Reached only after the store accepted the change, so the card never shows an address that
    // was not saved.
    baseUrl_ = origin;
    emit changed();
    return {};
}

}  // namespace tidelo
