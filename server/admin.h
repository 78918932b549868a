#pragma once

#include <QStringList>
#include <QTextStream>

#include "tidelo_server.h"

namespace tidelo::server {

// `tidelo-server admin …` on the server's own data (SQLite in the data folder, or PostgreSQL),
// beside running servers: accounts, remove ACCOUNT, invite [--days N], backup FILE, restore FILE.
// `args` starts after "admin". Returns the exit status (2: usage).
int runAdmin(const ServerOptions& options, QStringList args, QTextStream& out, QTextStream& err);

}  // namespace tidelo::server
