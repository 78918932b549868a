/*
 * Picks the route for chat completions and gathers the base URL and key it needs. load() tries the
 * backend proxy first; when that is switched off or nobody is signed in, it asks readApiKey(),
 * which goes through the environment, the stored credential and a file beside the database, in
 * that order. proxy() and direct() pack the result. Nothing is cached here, so a new load reads
 * the settings again.
 */
#include "ai/ai_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "services/backend_api_service.h"
#include "storage/database.h"
#include "storage/preference_store.h"
#include "storage/secure_store.h"
#include "utils/log.h"

namespace tidelo {

namespace {

// Nothing in the app writes these settings; the command line or a hand edit may have stored a
// text where a boolean was meant, so read them leniently and fall back to the default.
bool readUseProxy(const PreferenceStore& prefs) {
    const QVariant value = prefs.value(QString::fromLatin1(AiConfig::kUseProxyKey));
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
    }
    // A missing value lands here too: only a stored boolean false or the texts "false" and "0", in
    // any letter case and with blanks around them, close the proxy route.
    return true;
}

QString readStoredBaseUrl(const PreferenceStore& prefs) {
    const QVariant value = prefs.value(QString::fromLatin1(AiConfig::kBaseUrlKey));
    QString url = value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
    while (url.endsWith(u'/')) url.chop(1);
    return url.isEmpty() ? QString::fromLatin1(AiConfig::kDefaultBaseUrl) : url;
}

}  // namespace

QString AiConfig::keyFilePath(const PreferenceStore& prefs) {
    return QFileInfo(prefs.database().path()).dir().filePath(QString::fromLatin1(kKeyFileName));
}

bool AiConfig::keyFileTooOpen(const QString& path) {
    const QFileInfo info(path);
    constexpr auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                            QFile::WriteOther | QFile::ExeOther;
    // One of the six bits is enough: mode 640 is refused, 600 passes. A missing file is not "too
    // open", so readApiKey() goes on and simply fails to open it.
    return info.exists() && (info.permissions() & others);
}

QCoro::Task<std::optional<AiConfig::ApiKey>> AiConfig::readApiKey(PreferenceStore& prefs,
                                                                  SecureStore& secure) {
    if (const QString fromEnvironment = qEnvironmentVariable(kKeyVariable).trimmed();
        !fromEnvironment.isEmpty())
        co_return ApiKey{fromEnvironment, ApiKey::From::environment};
    // The trimmed text is what counts: a stored key made of blanks is passed over and the search
    // goes on to the file.
    if (const QString stored = (co_await readCredential(secure, prefs, QString::fromLatin1(kApiKeyName)))
                                   .value_or(QString())
                                   .trimmed();
        !stored.isEmpty())
        co_return ApiKey{stored, ApiKey::From::keychain};
    const QString path = keyFilePath(prefs);
    if (keyFileTooOpen(path)) {
        log::line(
            QStringLiteral("AiConfig: %1 is not used: other users may read it (chmod 600 it)").arg(path));
        co_return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) co_return std::nullopt;
    // The first line alone is the key; trimming removes the line break an editor leaves, and later
    // lines are ignored.
    const QString fromFile = QString::fromUtf8(file.readLine()).trimmed();
    if (fromFile.isEmpty()) co_return std::nullopt;
    co_return ApiKey{fromFile, ApiKey::From::file};
}

bool AiConfig::readUseBackendProxy(const PreferenceStore& prefs) {
    return readUseProxy(prefs);
}

QString AiConfig::readBaseUrl(const PreferenceStore& prefs) {
    return readStoredBaseUrl(prefs);
}

QString AiConfig::maskKey(const QString& key) {
    // Under 12 characters the first 5 and last 4 would show most or all of the key.
    if (key.size() < 12) return QStringLiteral("***");
    // At the minimum of 12 characters this shows 9 and hides 3; longer keys hide more.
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

// `prefs` and `secure` are still used after the first suspension, so both must outlive the
// returned task.
QCoro::Task<AiConfig> AiConfig::load(PreferenceStore& prefs, SecureStore& secure,
                                     std::optional<QUrl> signedInBackendBaseUrl) {
    // On this route no key is looked up at all. With the proxy allowed but nobody signed in, the
    // choice falls through to the direct route.
    if (readUseProxy(prefs) && signedInBackendBaseUrl) {
        log::line(QStringLiteral("AiConfig: source=backend-proxy"));
        co_return proxy(*signedInBackendBaseUrl);
    }
    const std::optional<ApiKey> key = co_await readApiKey(prefs, secure);
    if (!key) {
        log::line(QStringLiteral("AiConfig: source=none (no API key — backend proxy required)"));
        // A missing key is no failure here: the empty key travels in the config, and
        // AiService::sendMessageStream() answers it with a message to the user.
        co_return direct(readStoredBaseUrl(prefs), QString());
    }
    const char* source = key->from == ApiKey::From::environment ? "environment"
                         : key->from == ApiKey::From::file      ? "file"
                                                                : "saved";
    log::line(QStringLiteral("AiConfig: source=%1, key=%2").arg(QLatin1String(source), maskKey(key->value)));
    co_return direct(readStoredBaseUrl(prefs), key->value);
}

}  // namespace tidelo
