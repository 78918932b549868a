/*
 * Runs one administrative command against the server's database and reports through an exit
 * status: 0 done, 1 failed, 2 wrong usage. Arguments are checked completely before a Store is
 * opened, so a mistyped command touches no data. The commands then work on that one Store with one
 * reading of the clock, and a DatabaseError thrown by any of them ends in the same catch. Results
 * go to `out`, while errors and hints go to `err`.
 */
#include "admin.h"

#include <QDateTime>
#include <QFile>
#include <unistd.h>

#include "store.h"

namespace tidelo::server {

namespace {

// A time of zero or less stands for no time and prints as "-"; a NULL last_seen_at reaches this as
// 0. Other times are shown in the local zone of the machine.
QString when(qint64 ms) {
    return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

// Tabs and line ends in a nickname would break the columns.
QString field(const QString& text) {
    QString out = text;
    out.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return out.isEmpty() ? QStringLiteral("-") : out;
}

}  // namespace

int runAdmin(const ServerOptions& options, QStringList args, QTextStream& out, QTextStream& err) {
    const QString usage = QStringLiteral(
        "用法：tidelo-server admin accounts | remove ACCOUNT | invite [--days N] | backup FILE | restore FILE");
    if (args.isEmpty()) {
        err << usage << Qt::endl;
        return 2;
    }
    const QString command = args.takeFirst();
    int days = 7;
    if (const qsizetype at = args.indexOf(QStringLiteral("--days")); at >= 0) {
        bool ok = false;
        // value() gives an empty string when --days is the last argument, so toInt() fails and the
        // range message covers that case too.
        days = args.value(at + 1).toInt(&ok);
        if (!ok || days < 1 || days > 365) {
            err << "tidelo-server: --days 需要 1 到 365 之间的整数" << Qt::endl;
            return 2;
        }
        // Option and number both go, so the count of arguments below sees only the command's own:
        // "invite --days 30" leaves none.
        args.remove(at, 2);
    }
    const bool needsArgument = command == QLatin1String("remove") || command == QLatin1String("backup") ||
                               command == QLatin1String("restore");
    const bool known = needsArgument || command == QLatin1String("accounts") || command == QLatin1String("invite");
    if (!known || args.size() != (needsArgument ? 1 : 0)) {
        err << usage << Qt::endl;
        return 2;
    }

    Store store;
    if (const QString e = store.open(options.dataDir, options.databaseUrl, options.databasePassword); !e.isEmpty()) {
        err << "tidelo-server: " << e << Qt::endl;
        return 1;
    }
    const qint64 now = options.now ? options.now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    try {
        if (command == QLatin1String("accounts")) {
            out << "账号\t昵称\t创建于\t最近活动\t设备\t联系人" << Qt::endl;
            for (const Store::AccountSummary& a : store.accounts(now))
                out << a.id << '\t' << field(a.nickname) << '\t' << when(a.createdAtMs) << '\t' << when(a.lastSeenAtMs)
                    << '\t' << a.devices << '\t' << a.contacts << Qt::endl;
            return 0;
        }
        if (command == QLatin1String("remove")) {
            if (!store.removeAccount(args.first())) {
                err << "tidelo-server: 没有账号 " << args.first() << Qt::endl;
                return 1;
            }
            out << "已删除账号 " << args.first() << "（设备、令牌、饮水记录、联系人和邀请码）" << Qt::endl;
            return 0;
        }
        if (command == QLatin1String("invite")) {
            const QString code = newInviteCode();
            // The qint64 cast has to come before the multiplication: 365 days are 31536000000 ms,
            // far beyond a 32-bit int.
            const qint64 expires = now + qint64(days) * 24 * 3600 * 1000;
            store.createInvite(inviteHash(code), now, expires);
            // The code alone goes to `out` and the explanation to `err`, so a script can capture
            // the code by itself.
            out << code << Qt::endl;
            err << "邀请码可用一次，" << when(expires) << " 前有效：tidelo login --invite " << code << Qt::endl;
            return 0;
        }
        const QString file = args.first();
        QString e;
        if (command == QLatin1String("backup")) {
            e = store.backupTo(file);
        } else if (store.isPostgres()) {
            e = store.restoreFrom(file);
        } else {
            // Only with every server on this folder stopped: they would go on with the old data.
            const int lock = lockDataFolder(options.dataDir, true);
            if (lock < 0) {
                err << "tidelo-server: 服务器仍在使用 " << options.dataDir << "，请先停止它（例如 systemctl stop tidelo-server）"
                    << Qt::endl;
                return 1;
            }
            // The folder lock is held until the copy has ended; released sooner, a server could
            // start on a half-restored database.
            e = store.restoreFrom(file);
            ::close(lock);
        }
        if (!e.isEmpty()) {
            err << "tidelo-server: " << e << Qt::endl;
            return 1;
        }
        out << (command == QLatin1String("backup") ? "已备份到 " : "已从备份恢复：") << file << Qt::endl;
        return 0;
    } catch (const DatabaseError& e) {
        err << "tidelo-server: " << QString::fromUtf8(e.what()) << Qt::endl;
        return 1;
    }
}

}  // namespace tidelo::server
