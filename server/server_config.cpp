/*
 * Turns the text of three setting sources into one checked ServerOptions. The table of keys drives
 * everything: parseFile() accepts just the names in it, and resolve() walks it to layer default,
 * file, environment and flag, each replacing the one before. After that, resolve() converts and
 * range-checks the merged texts and stops at the first error. Since it writes into the result as
 * it goes, the options are complete only when the returned text is empty.
 */
#include "server_config.h"

#include <QFile>
#include <QUrl>

namespace tidelo::server {

// The list is built on the first call and shared from then on. A new key is accepted by the file,
// the environment and, unless secret, the command line as soon as it stands here, but it has an
// effect only once resolve() also reads it.
const QList<ServerConfig::Key>& ServerConfig::keys() {
    static const QList<Key> list = {
        {"data", "DIR", "数据目录（SQLite 数据库、令牌签名密钥）。", nullptr, false},
        {"listen", "HOST:PORT", "监听的地址和端口。", "127.0.0.1:3000", false},
        {"database", "URL", "改用 PostgreSQL：postgresql://用户@主机:端口/数据库（密码另给）", nullptr, false},
        {"database_password", "TEXT", "PostgreSQL 密码（只在配置文件或环境变量中）。", nullptr, true},
        {"database_password_file", "FILE", "从此文件读取 PostgreSQL 密码。", nullptr, false},
        {"ai_upstream", "URL", "AI 代理转发到的 OpenAI 兼容接口地址（调用 URL/chat/completions）。", nullptr, false},
        {"ai_model", "NAME", "应用未指定模型时使用的模型。", "deepseek-chat", false},
        {"ai_key", "TEXT", "AI 服务的密钥（只在配置文件或环境变量中）。", nullptr, true},
        {"ai_key_file", "FILE", "从此文件读取 AI 服务的密钥（默认：数据目录中的 ai-key）。", nullptr, false},
        {"access_token_seconds", "N", "访问令牌的有效期（秒）。", "3600", false},
        {"requests_per_minute", "N", "每个账号（登录前按客户端地址）每分钟最多的请求数。", "120", false},
        {"nudges_per_day", "N", "每个账号 24 小时内最多发出的提醒数。", "10", false},
        {"registration", "open|invite|closed",
         "新设备注册：open 任何人、invite 凭邀请码、closed 不接受（默认：只监听本机时 open，否则 invite）。", nullptr,
         false},
        {"trusted_proxy", "ADDR[,ADDR]", "只相信这些反向代理（地址或网段）给出的 X-Forwarded-For。", nullptr, false},
        {"tls_cert", "FILE", "HTTPS 证书（PEM，可含证书链）。", nullptr, false},
        {"tls_key", "FILE", "HTTPS 私钥（PEM）。", nullptr, false},
        {"shutdown_grace_seconds", "N", "收到 SIGTERM 后等待进行中请求的最长秒数。", "5", false},
        {"database_connections", "N", "数据库连接数（各在自己的线程上处理请求的数据库工作）。", "4", false},
        {"database_timeout_seconds", "N", "请求等待数据库的最长秒数，超过则回答 503（单条语句同样受限）。", "5", false},
        {"idle_timeout_seconds", "N", "连接多少秒不发送任何内容即关闭。", "60", false},
        {"max_connections", "N", "同时打开的连接总数上限，超过的连接得到 503。", "4000", false},
        {"max_connections_per_address", "N", "每个客户端地址同时打开的连接上限（受信任的代理除外）。", "64", false},
        {"proxy_buffer_bytes", "N", "AI 代理为一个回答最多缓存的字节数（客户端读得慢时暂停读取上游）。", "262144", false},
    };
    return list;
}

namespace {

// For example, ai_key is looked up as TIDELO_SERVER_AI_KEY.
QString envName(const QString& key) {
    return QStringLiteral("TIDELO_SERVER_") + key.toUpper();
}

// A secret read from its own file: the first line, without the line end.
QString readSecretFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取 %1").arg(path);
        // Callers must look at `error` rather than at the result, because a readable but empty
        // file also gives an empty secret.
        return {};
    }
    return QString::fromUtf8(file.readLine()).trimmed();
}

// Accepts whole numbers from 1 up. "", "0", "-3" and "12x" all fail, and `out` is written even
// then, so its value counts only after true. Upper limits are left to the caller.
bool positive(const QString& text, qint64* out) {
    bool ok = false;
    *out = text.toLongLong(&ok);
    return ok && *out > 0;
}

}  // namespace

// Entries go into `out` line by line, so after an error it still holds the lines before the bad
// one. A key given twice keeps its last value.
QString ServerConfig::parseFile(const QString& text, QMap<QString, QString>* out) {
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimming also removes the carriage return of a file with Windows line ends.
        QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const qsizetype eq = line.indexOf(u'=');
        // This covers a line without "=" (-1) and one with nothing before it (0). Lines are
        // counted from 1 in the message, hence i + 1.
        if (eq <= 0) return QStringLiteral("配置文件第 %1 行应为“键 = 值”").arg(i + 1);
        // Dashes are accepted as underscores, so a flag's spelling such as ai-model works in the
        // file as well.
        const QString key = line.left(eq).trimmed().replace(u'-', u'_');
        QString value = line.mid(eq + 1).trimmed();
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) value = value.mid(1, value.size() - 2);
        const bool known = std::any_of(keys().begin(), keys().end(),
                                       [&](const Key& k) { return key == QLatin1String(k.name); });
        if (!known) return QStringLiteral("配置文件第 %1 行：未知的键 %2").arg(i + 1).arg(key);
        out->insert(key, value);
    }
    return {};
}

QString ServerConfig::resolve(const QMap<QString, QString>& file, const QProcessEnvironment& env,
                              const QMap<QString, QString>& flags, ServerOptions* out) {
    QMap<QString, QString> v;
    // Every insert replaces the one before, so the order of these lines is the precedence. An
    // environment variable that is set but empty still replaces the default: optional keys then
    // count as unset through has(), while numeric ones fail their check.
    for (const Key& k : keys()) {
        const QString key = QLatin1String(k.name);
        if (k.defaultValue) v.insert(key, QString::fromUtf8(k.defaultValue));
        if (file.contains(key)) v.insert(key, file.value(key));
        if (env.contains(envName(key))) v.insert(key, env.value(envName(key)));
        if (!k.secret && flags.contains(key)) v.insert(key, flags.value(key));
    }
    const auto has = [&](const char* key) { return !v.value(QLatin1String(key)).trimmed().isEmpty(); };
    const auto get = [&](const char* key) { return v.value(QLatin1String(key)).trimmed(); };

    ServerOptions& o = *out;
    if (!has("data")) return QStringLiteral("缺少数据目录：--data DIR（或配置项 data）");
    o.dataDir = get("data");
    o.databaseUrl = get("database");

    const QString address = get("listen");
    // The last colon separates the port, so IPv6 works: "[::1]:3000" splits into "[::1]" and 3000,
    // and the brackets are dropped below. ":3000" is refused because its colon is at 0, and a
    // missing port fails in toUInt().
    const qsizetype colon = address.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon > 0 ? address.mid(colon + 1).toUInt(&portOk) : 0;
    if (!portOk || port > 65535) return QStringLiteral("listen 需要“地址:端口”，例如 127.0.0.1:3000");
    o.listenHost = address.left(colon);
    if (o.listenHost.startsWith(u'[') && o.listenHost.endsWith(u']'))
        o.listenHost = o.listenHost.mid(1, o.listenHost.size() - 2);
    o.port = quint16(port);

    QString error;
    // A password given directly wins, and the file is then not even opened. The AI key follows the
    // same order.
    if (has("database_password")) {
        o.databasePassword = get("database_password");
    } else if (has("database_password_file")) {
        o.databasePassword = readSecretFile(get("database_password_file"), &error);
        if (!error.isEmpty()) return error;
    }
    if (has("ai_key")) {
        o.aiKey = get("ai_key");
    } else if (has("ai_key_file")) {
        o.aiKey = readSecretFile(get("ai_key_file"), &error);
        if (!error.isEmpty()) return error;
    }
    if (has("ai_upstream")) {
        o.aiUpstream = QUrl(get("ai_upstream"));
        // Text such as "api.example.com/v1" can parse as a relative URL, so the scheme is tested
        // as well as validity.
        if (!o.aiUpstream.isValid() || o.aiUpstream.scheme().isEmpty())
            return QStringLiteral("ai_upstream 需要一个网址，例如 https://api.example.com/v1");
    }
    o.aiModel = get("ai_model");

    qint64 n = 0;
    if (!positive(get("access_token_seconds"), &n)) return QStringLiteral("access_token_seconds 需要一个正整数");
    o.accessTokenSeconds = n;
    // The upper limit keeps the number well inside an int before it is narrowed. The other limits
    // below serve the same purpose.
    if (!positive(get("requests_per_minute"), &n) || n > 1000000)
        return QStringLiteral("requests_per_minute 需要一个正整数");
    o.requestsPerMinute = int(n);
    if (!positive(get("nudges_per_day"), &n) || n > 10000) return QStringLiteral("nudges_per_day 需要一个正整数");
    o.nudgesPerDay = int(n);
    if (!positive(get("shutdown_grace_seconds"), &n) || n > 3600)
        return QStringLiteral("shutdown_grace_seconds 需要一个正整数");
    o.shutdownGraceMs = int(n * 1000);
    // Settings of the same shape: the number must lie in 1..max and is stored times `scale`, where
    // 1000 turns seconds into milliseconds. The largest product is 86400 * 1000 = 86400000, which
    // fits an int; keep max * scale below 2147483647 when adding a row.
    const struct {
        const char* key;
        qint64 max;
        qint64 scale;
        int* out;
    } counts[] = {
        {"database_connections", 64, 1, &o.databaseConnections},
        {"database_timeout_seconds", 3600, 1000, &o.databaseTimeoutMs},
        {"idle_timeout_seconds", 86400, 1000, &o.idleTimeoutMs},
        {"max_connections", 1000000, 1, &o.maxConnections},
        {"max_connections_per_address", 1000000, 1, &o.maxConnectionsPerAddress},
    };
    for (const auto& c : counts) {
        if (!positive(get(c.key), &n) || n > c.max) return QStringLiteral("%1 需要一个正整数").arg(QLatin1String(c.key));
        *c.out = int(n * c.scale);
    }
    if (!positive(get("proxy_buffer_bytes"), &n) || n > (qint64(1) << 30))
        return QStringLiteral("proxy_buffer_bytes 需要一个正整数");
    o.proxyBufferBytes = n;

    // Without this key o.registration keeps the value it came with, leaving the choice to whoever
    // reads the options.
    if (has("registration")) {
        const QString mode = get("registration");
        if (mode == QLatin1String("open"))
            o.registration = Registration::open;
        else if (mode == QLatin1String("invite"))
            o.registration = Registration::invite;
        else if (mode == QLatin1String("closed"))
            o.registration = Registration::closed;
        else
            return QStringLiteral("registration 只能是 open、invite 或 closed");
    }
    // Skipping empty parts makes an unset key an empty list rather than a list holding one empty
    // address.
    o.trustedProxies = get("trusted_proxy").split(u',', Qt::SkipEmptyParts);
    o.tlsCertFile = get("tls_cert");
    o.tlsKeyFile = get("tls_key");
    return {};
}

}  // namespace tidelo::server
