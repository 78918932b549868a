#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

namespace tidelo {

class BackendApiService;
class PreferenceStore;
class SecureStore;

// Where chat-completion requests go and with which credentials. Loaded fresh by each consumer
// (the chat screen once, the plan generator per plan); a change of the settings or of the backend
// login takes effect at the next load.
struct AiConfig {
    static constexpr auto kDefaultBaseUrl = "https://api.deepseek.com";
    static constexpr auto kModel = "deepseek-chat";
    // Where the route's settings are stored (the settings screen writes them).
    static constexpr auto kUseProxyKey = "ai_use_backend_proxy";
    static constexpr auto kBaseUrlKey = "ai_base_url";
    // The direct route's key: in the secure store (an earlier installation kept it among the
    // preferences, and the readers still migrate it from there).
    static constexpr auto kApiKeyName = "deepseek_api_key";

    QString baseUrl;  // proxy: backend base URL + "/api/ai"; direct: the service's origin
    QString apiKey;   // direct route only; empty when none is stored
    QString model = QString::fromLatin1(kModel);
    double temperature = 0.7;
    int maxTokens = 2048;
    bool useBackendProxy = false;

    // Prefers the backend proxy when "ai_use_backend_proxy" allows it (absent: allowed) and the
    // backend client holds an access token; otherwise the direct route with the key stored under
    // "deepseek_api_key" and the origin "ai_base_url" (absent: the DeepSeek service). Never fails
    // on missing values. Logs the choice without ever showing the key whole.
    static QCoro::Task<AiConfig> load(PreferenceStore& prefs, SecureStore& secure, const BackendApiService& backend);
    // The same choice, given the backend base URL when the backend client is signed in (nullopt
    // when it holds no access token).
    static QCoro::Task<AiConfig> load(PreferenceStore& prefs, SecureStore& secure,
                                      std::optional<QUrl> signedInBackendBaseUrl);

    // The preference "ai_use_backend_proxy" as the route choice reads it (absent or unreadable:
    // allowed), and the direct route's origin from "ai_base_url" (absent: the DeepSeek service).
    static bool readUseBackendProxy(const PreferenceStore& prefs);
    static QString readBaseUrl(const PreferenceStore& prefs);

    // The direct route's key on a machine without a keychain: the environment variable, which
    // comes before every stored key, or the file "ai-key" in the data folder (beside the store),
    // read after the keychain and only while no other user may read it (mode 600).
    static constexpr auto kKeyVariable = "TIDELO_AI_KEY";
    static constexpr auto kKeyFileName = "ai-key";

    struct ApiKey {
        enum class From { environment, keychain, file };
        QString value;
        From from = From::keychain;
    };
    // The key the direct route uses and where it comes from; nullopt when none is set anywhere.
    static QCoro::Task<std::optional<ApiKey>> readApiKey(PreferenceStore& prefs, SecureStore& secure);
    // The key file of the store `prefs` lives in.
    static QString keyFilePath(const PreferenceStore& prefs);
    // The key file exists but other users may read (or change) it, so it is not used.
    static bool keyFileTooOpen(const QString& path);

    // The key as the log may show it: "***" for short keys, else its first 5 and last 4
    // characters around "...".
    static QString maskKey(const QString& key);

    static AiConfig proxy(const QUrl& backendBaseUrl);
    static AiConfig direct(QString baseUrl, QString apiKey);
};

}  // namespace tidelo
