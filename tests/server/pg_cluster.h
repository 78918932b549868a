#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tidelo::test {

// A throw-away PostgreSQL cluster in a temporary folder, listening on 127.0.0.1 and a free port,
// started on first use and stopped when the test program ends. PostgreSQL refuses to run as root,
// so under root (as in CI) it runs as the user "nobody", which then owns the folder.
class PgCluster {
public:
    static PgCluster& shared();
    ~PgCluster();

    // False when the server programs or the Qt driver are missing, or the cluster did not start;
    // reason() then says which.
    bool available() const { return started_; }
    QString reason() const { return reason_; }
    // A new, empty database on the cluster: its postgresql:// address ("" on failure, see reason()).
    QString freshDatabase();
    // Runs one statement as the cluster's superuser on its "postgres" database.
    bool execute(const QString& sql);
    // Stops the cluster and starts it again (connections made before are dead afterwards).
    bool restart();

private:
    PgCluster();
    bool run(const QString& program, const QStringList& args);

    QTemporaryDir dir_;
    QString bin_;
    QString asUser_;  // empty: this user
    QString options_;
    quint16 port_ = 0;
    bool started_ = false;
    QString reason_;
    int databases_ = 0;
};

}  // namespace tidelo::test
