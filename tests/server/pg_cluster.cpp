/*
 * Sets up a PostgreSQL server for the tests by running the installed initdb and pg_ctl as child
 * processes, then reaches it through Qt's SQL driver. The constructor does all the setting up: it
 * checks one prerequisite after another and, at the first that fails, returns with reason_ filled
 * and started_ still false. The later operations look at started_ first, so they do nothing on a
 * cluster that did not come up. Port, start options and user are chosen once and kept, because
 * restarting, connecting and stopping need the same values again.
 */
#include "pg_cluster.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tidelo::test {

// The local static is built on the first call and destroyed at normal program exit, so the tests
// share one cluster and pay for initdb once.
PgCluster& PgCluster::shared() {
    static PgCluster cluster;
    return cluster;
}

// Waits up to two minutes. A program that cannot start, a timeout, a crash and a non-zero exit
// code all give false, with the merged output kept in reason_.
bool PgCluster::run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (asUser_.isEmpty()) {
        p.start(bin_ + u'/' + program, args);
    } else {
        // The "--" ends runuser's own options, so that -D and the like reach the PostgreSQL
        // program.
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), asUser_, QStringLiteral("--"),
                                                       bin_ + u'/' + program} + args);
    }
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        reason_ = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

namespace {

// Under root the cluster runs as "nobody", which must reach the folder: /tmp, whatever TMPDIR says.
QString folderTemplate() {
    return (geteuid() == 0 ? QStringLiteral("/tmp") : QDir::tempPath()) + QStringLiteral("/tidelo-pg-XXXXXX");
}

}  // namespace

PgCluster::PgCluster() : dir_(folderTemplate()) {
    // The newest installed server version.
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, since as text "9" would sort after "16".
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    // The last match wins: with 14 and 16 installed, bin_ ends at 16. A version folder without
    // initdb is passed over.
    for (const QString& v : versions)
        if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)))
            bin_ = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
    if (bin_.isEmpty()) {
        reason_ = QStringLiteral("PostgreSQL server programs are not installed (Debian package postgresql)");
        return;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        reason_ = QStringLiteral("the Qt PostgreSQL driver is not installed (Debian package libqt6sql6-psql)");
        return;
    }
    if (!dir_.isValid()) {
        reason_ = QStringLiteral("no temporary folder");
        return;
    }
    // QTemporaryDir gives access to the folder's owner alone, so initdb could not write there as
    // another user before this chown.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(QFile::encodeName(dir_.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            reason_ = QStringLiteral("running as root, and the folder cannot be given to the user nobody");
            return;
        }
        asUser_ = QStringLiteral("nobody");
    }
    {
        // Port 0 makes the system pick a free port; the probe releases it at the end of this
        // block.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
    }
    const QString data = dir_.filePath(QStringLiteral("data"));
    if (!run(QStringLiteral("initdb"), {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                                        QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                                        QStringLiteral("--no-sync")}))
        return;
    options_ = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(port_).arg(dir_.path());
    // With -w pg_ctl returns once the server accepts connections, so started_ is not set too
    // early.
    if (!run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data, QStringLiteral("-o"), options_, QStringLiteral("-l"),
                                        dir_.filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("start")}))
        return;
    started_ = true;
}

// Passing options_ again brings the server back on the same port, so addresses handed out earlier
// still lead to it. Fast mode ends open sessions instead of waiting for them.
bool PgCluster::restart() {
    return started_ &&
           run(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-o"), options_,
                QStringLiteral("-l"), dir_.filePath(QStringLiteral("log")), QStringLiteral("-m"), QStringLiteral("fast"),
                QStringLiteral("-w"), QStringLiteral("restart")});
}

PgCluster::~PgCluster() {
    if (!started_) return;
    // The event loop may be gone at exit: a plain child process it is.
    const QByteArray data = QFile::encodeName(dir_.filePath(QStringLiteral("data")));
    // The -w matters here: dir_ is deleted right after this body, and the server should have
    // stopped using it by then.
    const QByteArray command = (asUser_.isEmpty() ? QByteArray() : "runuser -u " + asUser_.toLatin1() + " -- ") +
                               QFile::encodeName(bin_) + "/pg_ctl -D '" + data + "' -m immediate -w stop >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.constData());
}

bool PgCluster::execute(const QString& sql) {
    if (!started_) return false;
    const QString connection = QStringLiteral("pg-cluster-execute");
    bool ok = false;
    {
        // The inner block destroys the handle before removeDatabase, which expects the connection
        // to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port_);
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
        ok = db.open() && QSqlQuery(db).exec(sql);
        if (!ok) reason_ = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

QString PgCluster::freshDatabase() {
    if (!started_) return {};
    // Counting up keeps names apart within the cluster: tidelo_test_1, then tidelo_test_2.
    const QString name = QStringLiteral("tidelo_test_%1").arg(++databases_);
    const QString connection = QStringLiteral("pg-cluster-admin");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port_);
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
        bool ok = db.open();
        if (ok) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("CREATE DATABASE ") + name);
            if (!ok) reason_ = q.lastError().text();
        } else {
            reason_ = db.lastError().text();
        }
        db.close();
        if (!ok) {
            QSqlDatabase::removeDatabase(connection);
            return {};
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(port_).arg(name);
}

}  // namespace tidelo::test
