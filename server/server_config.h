#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "tidelo_server.h"

namespace tidelo::server {

// tidelo-server's settings from three places: a file of `key = value` lines (--config FILE), the
// environment (TIDELO_SERVER_KEY, the key in capitals) and the command line (--key value, with
// dashes for the underscores). A flag beats the environment, which beats the file.
//
// Secrets have no flag: the database password and the AI key come from the file, the
// environment (TIDELO_SERVER_DATABASE_PASSWORD, TIDELO_SERVER_AI_KEY) or a file of their own
// (database_password_file, ai_key_file), so they never show in a process list.
struct ServerConfig {
    // Every key a file or the environment may set, with what it means (for --help and the README).
    struct Key {
        const char* name;
        const char* valueName;
        const char* help;
        const char* defaultValue;  // nullptr: none
        bool secret;               // no command-line flag
    };
    static const QList<Key>& keys();

    // Reads `key = value` lines ('#' starts a comment, a value may be in double quotes). Returns an
    // error text naming the line, empty on success.
    static QString parseFile(const QString& text, QMap<QString, QString>* out);

    // Merges the three sources and checks every value. `flags` holds the set command-line
    // options by key. Returns an error text, empty on success.
    static QString resolve(const QMap<QString, QString>& file, const QProcessEnvironment& env,
                           const QMap<QString, QString>& flags, ServerOptions* out);
};

}  // namespace tidelo::server
