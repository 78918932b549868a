#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <stdexcept>
#include <vector>

namespace tidelo {

class AppCore;

// Bad arguments: the command line prints the message and the command's usage, and exits 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct CliContext {
    AppCore& core;
    QStringList args;  // the words after the command name
    QTextStream& out;
    QTextStream& err;
};

struct CliCommand {
    QString name;
    QString usage;    // e.g. "drink ML [--desc TEXT] [--icon EMOJI]"
    QString summary;  // one line for --help
    std::function<QCoro::Task<int>(CliContext&)> run;
    // The command works on the user's state (profile, today, presets): it refuses to run, with exit
    // status 1, when the start-up could not read that state. Commands that inspect or repair the
    // store directly leave this off.
    bool needsState = false;
    // The command talks to the backend: the start-up makes sure of a session first (signs in or
    // renews). Local commands skip that and use a stored session as it is.
    bool signIn = false;
};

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

// Small argument helpers shared by the commands.
namespace cliargs {
// Removes "--name VALUE" from args and returns VALUE; throws UsageError when VALUE is missing.
std::optional<QString> takeOption(QStringList& args, const QString& name);
// Removes "--name" from args; true when it was there.
bool takeFlag(QStringList& args, const QString& name);
// Parses a whole decimal integer or throws UsageError naming what.
int parseInt(const QString& text, const QString& what);
// Throws UsageError when args still holds anything.
void expectNoMore(const QStringList& args);
}  // namespace cliargs

// One field of a tab-separated output line: a tab or a line break inside a text would split it.
QString tsvField(QString text);

// Entry point of the command line: returns the process exit status.
int runCli(int argc, char** argv);

}  // namespace tidelo
