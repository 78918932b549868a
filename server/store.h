#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace tidelo::server {

// The server's storage through Qt SQL: one SQLite file by default, or a PostgreSQL database given
// by a postgresql:// address. Both run the same schema migrations, and every statement is plain
// SQL that both understand, with its values bound, never spliced into the text.
//
// Every method that reads or changes one account's data takes that account's id and touches
// nothing else; the few that reach across accounts (friend-code look-up, contacts) say so.
// Failures of the database throw DatabaseError.
class Store {
public:
    struct Drink {
        QString id;
        QString localId;  // empty when it came as a single upload
        int ml = 0;
        QString icon;
        QString description;
        qint64 loggedAtMs = 0;
    };
    struct DrinkPage {
        std::vector<Drink> drinks;  // oldest first, at most the limit asked for
        qint64 totalMl = 0;         // of every drink in the range, not only the page
    };
    struct Contact {
        QString id;
        QString contactId;
        QString nickname;       // the owner's name for them
        QString theirNickname;  // their own, from their profile (empty when unset)
        int dailyGoalMl = 0;    // theirs, from their profile (0 when unset)
        int tzOffsetMin = 0;
        bool knowsZone = false;
        qint64 lastNudgeAtMs = 0;           // the owner's latest nudge to them (0: none)
        qint64 lastNudgeDeliveredAtMs = 0;  // when their app fetched it (0: not yet)
        qint64 todayMl = 0;                 // what they drank on their own today
    };
    struct Nudge {
        QString id;
        QString senderId;
        QString senderName;  // what the recipient calls the sender, else the sender's own name
        QString message;
        qint64 createdAtMs = 0;
    };
    struct AccountSummary {
        QString id;
        QString nickname;
        qint64 createdAtMs = 0;
        qint64 lastSeenAtMs = 0;  // 0: never since it was recorded
        int devices = 0;          // device sign-ins with a session that has not expired
        int contacts = 0;
    };
    struct Person {
        QString id;
        QString nickname;
    };

    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens the SQLite file in dataDir, or the PostgreSQL database of `databaseUrl` when it is not
    // empty, and brings the schema up to date. `password` is used when the address holds none (so
    // it need not be on a command line). Returns an error text, empty on success.
    QString open(const QString& dataDir, const QString& databaseUrl, const QString& password = {});
    // Before open(): how long one statement (and, on PostgreSQL, a connection attempt) may take;
    // 0: the drivers' own defaults (SQLite waits 5 s for a lock).
    void setStatementTimeout(int ms);
    // Ends the statement run last (its answer read), so no read stays open between requests.
    void release();
    QString driverName() const;

    // --- accounts and sessions
    // The account whose device id hashes to this, if any.
    std::optional<QString> accountByDevice(const QString& deviceHash);
    // A new account for this device; returns its id.
    QString createAccount(const QString& deviceHash, qint64 nowMs);
    // The same, spending the invitation in the same transaction: nullopt (and no account) when
    // the invitation is unknown, used or expired.
    std::optional<QString> createAccountWithInvite(const QString& deviceHash, const QString& inviteHash,
                                                   qint64 nowMs);
    void createInvite(const QString& inviteHash, qint64 nowMs, qint64 expiresAtMs);
    // Records that the account was active (sign-in, renewal, a request).
    void touch(const QString& accountId, qint64 nowMs);
    bool accountExists(const QString& accountId);
    struct AccountState {
        std::optional<int> tzOffsetMin;  // the zone last stored (none: never said)
    };
    // What a request needs to know of its account; nullopt when there is no such account.
    std::optional<AccountState> account(const QString& accountId);
    void storeRefreshToken(const QString& tokenHash, const QString& accountId, qint64 expiresAtMs);
    // Marks the token used, once: the account when it was valid, unused and not expired (so two
    // processes racing for one token never both succeed).
    std::optional<QString> consumeRefreshToken(const QString& tokenHash, qint64 nowMs);

    // --- profile
    std::optional<QString> profile(const QString& accountId);
    void setProfile(const QString& accountId, const QString& json, const QString& nickname, int dailyGoalMl);
    // Writes only when the stored zone differs.
    void setZone(const QString& accountId, int tzOffsetMin);

    // --- drinks
    QString addDrink(const QString& accountId, const Drink& drink, qint64 nowMs);
    struct StoredDrink {
        Drink drink;  // as stored (a repeat gets the row stored the first time, not its own values)
        bool created = false;
    };
    // Stores drinks that carry a local id, each once per account: a repeated upload (its answer
    // was lost, or another process of the install sent it too) finds the stored row. One
    // transaction; the results are in order.
    std::vector<StoredDrink> addDrinksOnce(const QString& accountId, const std::vector<Drink>& drinks,
                                           qint64 nowMs);
    DrinkPage drinks(const QString& accountId, qint64 fromMs, qint64 toMs, int limit);
    qint64 totalMl(const QString& accountId, qint64 fromMs, qint64 toMs);

    // --- friend codes and contacts
    QString friendCode(const QString& accountId);
    QString rotateFriendCode(const QString& accountId);
    // Across accounts: who owns this code.
    std::optional<Person> personByCode(const QString& code);
    // Remembers that `ownerId` found `targetId` by code: only such people can be added.
    void rememberIntroduction(const QString& ownerId, const QString& targetId, qint64 nowMs);
    bool wasIntroduced(const QString& ownerId, const QString& targetId);
    // Adds or renames; returns the contact entry's id.
    QString putContact(const QString& ownerId, const QString& contactId, const QString& nickname, qint64 nowMs);
    // With each contact's drinks of their today: in their zone, or `fallbackOffsetMin` (minutes
    // east) when they never said theirs. One statement.
    std::vector<Contact> contacts(const QString& ownerId, qint64 nowMs, int fallbackOffsetMin);
    // Across accounts: ends the contact both ways (and the introductions, so neither can add the
    // other again without a new look-up by code). `id` is the other person's id or the owner's
    // entry id. False when the owner has no such contact.
    bool removeContact(const QString& ownerId, const QString& id);
    bool isContact(const QString& ownerId, const QString& contactId);

    // --- nudges
    int nudgesSentSince(const QString& senderId, qint64 sinceMs);
    QString addNudge(const QString& senderId, const QString& recipientId, const QString& message, qint64 nowMs);
    // The nudges not yet delivered to this account, oldest first; they count as delivered now.
    std::vector<Nudge> takeNudges(const QString& recipientId, qint64 nowMs);

    // --- administration and operations
    std::vector<AccountSummary> accounts(qint64 nowMs);
    // Removes the account with its sessions, drinks, contacts (both ways), nudges and used
    // invitations. False when there is no such account.
    bool removeAccount(const QString& accountId);
    struct Counts {
        qint64 accounts = 0;
        qint64 activeDevices = 0;
    };
    Counts counts(qint64 nowMs);
    // True when the database answers a trivial query (reconnecting once to PostgreSQL).
    bool healthy();
    // SQLite only: a consistent copy of the live database into `file` (which must not exist),
    // safe while servers use it; and the reverse, which replaces every table with the copy's.
    // Return an error text, empty on success.
    QString backupTo(const QString& file);
    QString restoreFrom(const QString& file);
    bool isPostgres() const;
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A failed statement on the server's database: the message names the operation and the driver's
// text, never bound values. (The app's StoreError is about its own record files.)
class DatabaseError : public std::exception {
public:
    explicit DatabaseError(QByteArray message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.constData(); }

private:
    QByteArray message_;
};

}  // namespace tidelo::server
