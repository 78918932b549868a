#include "ai/ai_config.h"

#include "services/backend_api_service.h"
#include "storage/preference_store.h"
#include "storage/secure_store.h"
#include "utils/log.h"

namespace tidelo {

namespace {

const QString kApiKeyName = QStringLiteral("deepseek_api_key");

// Nothing in the app writes these settings; the command line or a hand edit may have stored a
// text where a boolean was meant, so read them leniently and fall back to the default.
bool readUseProxy(const PreferenceStore& prefs) {
    const QVariant value = prefs.value(QString::fromLatin1(AiConfig::kUseProxyKey));
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
    }
    return true;
}

QString readStoredBaseUrl(const PreferenceStore& prefs) {
    const QVariant value = prefs.value(QString::fromLatin1(AiConfig::kBaseUrlKey));
    QString url = value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
    while (url.endsWith(u'/')) url.chop(1);
    return url.isEmpty() ? QString::fromLatin1(AiConfig::kDefaultBaseUrl) : url;
}

}  // namespace

bool AiConfig::readUseBackendProxy(const PreferenceStore& prefs) {
    return readUseProxy(prefs);
}

QString AiConfig::readBaseUrl(const PreferenceStore& prefs) {
    return readStoredBaseUrl(prefs);
}

QString AiConfig::maskKey(const QString& key) {
    // Under 12 characters the first 5 and last 4 would show most or all of the key.
    if (key.size() < 12) return QStringLiteral("***");
    return key.left(5) + QStringLiteral("...") + key.right(4);
}

AiConfig AiConfig::proxy(const QUrl& backendBaseUrl) {
    QString base = backendBaseUrl.toString();
    while (base.endsWith(u'/')) base.chop(1);
    AiConfig config;
    config.baseUrl = base + QStringLiteral("/api/ai");
    config.useBackendProxy = true;
    return config;
}

AiConfig AiConfig::direct(QString baseUrl, QString apiKey) {
    AiConfig config;
    config.baseUrl = std::move(baseUrl);
    config.apiKey = std::move(apiKey);
    config.useBackendProxy = false;
    return config;
}

QCoro::Task<AiConfig> AiConfig::load(PreferenceStore& prefs, SecureStore& secure, const BackendApiService& backend) {
    // Not a coroutine: the backend is only asked before anything is awaited.
    return load(prefs, secure, backend.isSignedIn() ? std::optional<QUrl>(backend.baseUrl()) : std::nullopt);
}

QCoro::Task<AiConfig> AiConfig::load(PreferenceStore& prefs, SecureStore& secure,
                                     std::optional<QUrl> signedInBackendBaseUrl) {
    if (readUseProxy(prefs) && signedInBackendBaseUrl) {
        log::line(QStringLiteral("AiConfig: source=backend-proxy"));
        co_return proxy(*signedInBackendBaseUrl);
    }
    const QString key = (co_await readCredential(secure, prefs, kApiKeyName)).value_or(QString()).trimmed();
    if (key.isEmpty()) {
        log::line(QStringLiteral("AiConfig: source=none (no API key — backend proxy required)"));
    } else {
        log::line(QStringLiteral("AiConfig: source=saved, key=%1").arg(maskKey(key)));
    }
    co_return direct(readStoredBaseUrl(prefs), key);
}

}  // namespace tidelo
