#pragma once

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QTime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tidelo {

class AppCore;

// Bad arguments: the command line prints the message and the command's usage, and exits 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A command's words with the command line's forms resolved: its options ("--name VALUE",
// "--name=VALUE", "--flag", anywhere before a "--") and its operands in order (every word after
// "--" is one, and so is "-" or "-N"). Only the options the command's usage names get here: any
// other is refused before the command runs.
class CliArgs {
public:
    struct Option {
        QString name;  // with its dashes: "--desc"
        std::optional<QString> value;
        int position = 0;  // where it stood among the words
    };
    QList<Option> options;
    QStringList operands;
    QList<int> operandPositions;

    // The operands, as a list of words.
    bool isEmpty() const { return operands.isEmpty(); }
    qsizetype size() const { return operands.size(); }
    const QString& first() const { return operands.first(); }
    QString takeFirst();
    void removeFirst() { (void)takeFirst(); }
    QString join(QChar separator) const { return operands.join(separator); }
};

struct CliContext {
    AppCore& core;
    CliArgs args;  // the words after the command name
    QTextStream& out;
    QTextStream& err;
};

struct CliCommand {
    QString name;
    // e.g. "drink ML [--desc TEXT] [--icon EMOJI]": also the command's options (an option followed
    // by an upper-case word or a list of choices takes a value), for the parser, the completion
    // scripts and the manual page.
    QString usage;
    QString summary;  // one line for --help
    std::function<QCoro::Task<int>(CliContext&)> run;
    // The command works on the user's state (profile, today, presets): it refuses to run, with exit
    // status 1, when the start-up could not read that state. Commands that inspect or repair the
    // store directly leave this off.
    bool needsState = false;
    // The command talks to the backend: the start-up makes sure of a session first (signs in or
    // renews). Local commands skip that and use a stored session as it is.
    bool signIn = false;
    // Set for the commands that need no store at all (help, completion): run instead of `run`.
    std::function<int(const CliArgs&, QTextStream& out)> runWithoutStore;
    // The command's body is in the online module (cli/online): the module and the core's online
    // part are loaded before the start-up. A local command loads them only if a step needs them
    // (a drink to send for an install with a session).
    bool online = false;
};

// An option a command's usage names.
struct CliOptionSpec {
    QString name;       // "--desc"
    QString valueName;  // "TEXT", "csv|json"; empty for a flag
    bool operator==(const CliOptionSpec&) const = default;
};
QList<CliOptionSpec> commandOptions(const CliCommand& command);

// The words after the command name resolved against the command's options; throws UsageError for
// an option it does not have, a missing value or a value given to a flag.
CliArgs parseCommandArgs(const CliCommand& command, const QStringList& words);

// Every command, in the order the help lists them (the table is in cli.cpp; each command's
// definition is in its own source file).
const std::vector<CliCommand>& cliCommands();

CliCommand stateCommand();
CliCommand drinkCommand();
CliCommand dayCommand();
CliCommand presetsCommand();
CliCommand remindersCommand();
CliCommand weatherCommand();
CliCommand planCommand();
CliCommand chatCommand();
CliCommand aiKeyCommand();
CliCommand contactsCommand();
CliCommand careCommand();
CliCommand challengesCommand();
CliCommand loginCommand();
CliCommand syncCommand();
CliCommand exportCommand();
CliCommand importCommand();
CliCommand backupCommand();
CliCommand restoreCommand();
CliCommand configCommand();
CliCommand prefsCommand();
CliCommand helpCommand();
CliCommand completionCommand();

// The whole help text (`tidelo --help`), one command's (`tidelo help COMMAND`), the manual page
// (troff) and the shell completion scripts: all made from the command table above.
QString usageText();
QString commandHelpText(const CliCommand& command);
QString manualPage();
// `shell` is bash, zsh or fish; an empty result for any other.
QString completionScript(const QString& shell);
const CliCommand* findCommand(const QString& name);

// Small argument helpers shared by the commands.
namespace cliargs {
// Removes the option "--name" from args and returns its value (the last one given).
std::optional<QString> takeOption(CliArgs& args, const QString& name);
// Removes every "--name" and returns their values in order.
QStringList takeOptionAll(CliArgs& args, const QString& name);
// Removes the flag "--name" from args; true when it was there.
bool takeFlag(CliArgs& args, const QString& name);
// Parses a whole decimal integer or throws UsageError naming what.
int parseInt(const QString& text, const QString& what);
// A day as a person types it: YYYY-MM-DD, "today", "yesterday" or -N (N days ago), counted from
// `today`; throws UsageError otherwise.
QDate parseDate(const QString& text, QDate today);
// A time of day as H:mm or HH:mm ("9:15", "09:15"); throws UsageError otherwise.
QTime parseTime(const QString& text);
// Throws UsageError when args still holds anything.
void expectNoMore(const CliArgs& args);
}  // namespace cliargs

// One field of a tab-separated output line: a tab or a line break inside a text would split it.
QString tsvField(QString text);

// Makes the core load its online part from the command line's online module.
void useOnlineModule();

// Entry point of the command line: returns the process exit status.
int runCli(int argc, char** argv);

}  // namespace tidelo
