/*
 * Turns the program's words into one command's run and its exit status. runCli splits the words at
 * the command's name, parses both sides with parseCommandArgs against the options read out of the
 * usage text, and answers help, version and store-free commands at once. Other commands go through
 * the event loop to runAndExit and dispatch, which builds the AppCore, starts it and awaits the
 * command. The cliargs helpers take options out of a CliArgs as they read them, so a command reads
 * what it knows first and calls expectNoMore last. The status is 0 or the command's own result, 1
 * for a failure and 2 for wrong usage.
 */
#include "cli/cli.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <algorithm>
#include <optional>

#include "app_core.h"
#include "storage/database.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

// Two layers of try: the inner one turns a failed start-up or command into a message and a status
// while the core is still alive, so work already begun can finish. The outer one catches what the
// core's construction or the final wait throws. The streams are declared outside both, so either
// layer can write to them.
QCoro::Task<int> dispatch(const CliCommand& command, QString dataDir, CliArgs args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    int status = 0;
    try {
        // A one-shot command does its local part first and waits for the network only briefly: a
        // backend that does not answer costs a few seconds, and an unsent drink waits in the queue.
        AppCore core(AppCoreOptions{.dataDir = dataDir,
                                    .weatherOnProfileLoad = false,
                                    .syncOnProfileLoad = false,
                                    .drinkUploadWait = std::chrono::seconds(3),
                                    .retryDrinkUploads = false,
                                    .backendConnectTimeout = std::chrono::seconds(3),
                                    .backendReceiveTimeout = std::chrono::seconds(4),
                                    .onlineOnFirstUse = true});
        CliContext context{core, std::move(args), out, err};
        try {
            // The app's start-up without the window and without scheduling reminders.
            AppCore::StartUpOptions startUp;
            startUp.scheduleReminders = false;
            startUp.authenticate = command.signIn;
            startUp.online = command.online;
            co_await core.startUp(startUp);
            // Start-up can return normally and still leave an initError. Commands that do not need
            // the saved state go on in that case; the others stop here, before they run on data
            // that was not read.
            if (command.needsState && !core.initError().isEmpty())
                throw UserFacingError(QStringLiteral("无法读取已保存的数据：%1").arg(core.initError()));
            status = co_await command.run(context);
        } catch (const UsageError& e) {
            // This handler must stand before the catch-all, which would otherwise report wrong
            // usage as an ordinary failure, with status 1 and no usage line.
            err << "tidelo: " << QString::fromUtf8(e.what()) << "\n用法: tidelo " << command.usage << "\n";
            status = 2;
        } catch (...) {
            err << "tidelo: " << describeException(std::current_exception()) << "\n";
            status = 1;
        }
        // Shows the command's answer now, since the wait below may last as long as a slow upload.
        out.flush();
        // Writes and uploads started without waiting still finish before the process ends.
        co_await core.tasks().whenIdle();
    } catch (...) {
        // A failure in the final wait replaces even a successful status with 1, although the
        // command's output has already been printed.
        err << "tidelo: " << describeException(std::current_exception()) << "\n";
        status = 1;
    }
    out.flush();
    err.flush();
    co_return status;
}

// Parameters by value: they must outlive every suspension.
QCoro::Task<void> runAndExit(const CliCommand* command, QString dataDir, CliArgs args, int* status) {
    *status = co_await dispatch(*command, std::move(dataDir), std::move(args));
    // exit has an effect only while the event loop runs, so this coroutine has to be started from
    // inside app.exec(). The status is stored first, because runCli reads it as soon as the loop
    // ends.
    QCoreApplication::exit(*status);
}

}  // namespace

// The table is built once, on first use, and is not changed afterwards: findCommand hands out
// pointers into it that are held for the whole run.
const std::vector<CliCommand>& cliCommands() {
    // The day first, then the assistant and the plan, the care circle, the backend, the data
    // folder's copies, and the raw settings last.
    static const std::vector<CliCommand> commands = {
        stateCommand(),    drinkCommand(),    dayCommand(),    presetsCommand(),    remindersCommand(),
        weatherCommand(),  planCommand(),     chatCommand(),   aiKeyCommand(),      contactsCommand(),
        careCommand(),     challengesCommand(), loginCommand(), syncCommand(),      exportCommand(),
        importCommand(),   backupCommand(),   restoreCommand(), configCommand(),    prefsCommand(),
        helpCommand(),     completionCommand(),
    };
    return commands;
}

// The operands and their positions are parallel lists, so both lose their first entry together.
// There must be at least one operand; callers check before calling.
QString CliArgs::takeFirst() {
    operandPositions.removeFirst();
    return operands.takeFirst();
}

namespace {

// Options every command takes as well as its own.
const QList<CliOptionSpec>& globalOptions() {
    // An empty value name marks a plain flag; a non-empty one makes the parser demand a value.
    static const QList<CliOptionSpec> options = {
        {QStringLiteral("--data-dir"), QStringLiteral("DIR")},
        {QStringLiteral("--help"), QString()},
        {QStringLiteral("--version"), QString()},
    };
    return options;
}

// Lets words such as -3 pass as operands instead of unknown options. Only digits may follow the
// dash: "-" alone, "-3d" and "-1.5" are not numbers here.
bool isNegativeNumber(const QString& word) {
    if (word.size() < 2 || word.front() != u'-') return false;
    return std::all_of(word.begin() + 1, word.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// The usage line is the one declaration of a command's options, so editing its text changes what
// the parser accepts. "backup [--list] [--json]" gives two flags, because a bracket follows each
// name; "care MESSAGE --to NAME..." gives --to with the value name "NAME...".
QList<CliOptionSpec> commandOptions(const CliCommand& command) {
    // Each "--name" (a lower-case letter, then letters, digits and dashes), then its value's name
    // when a space and a word follow that is not an option, not the end of a bracket and not the
    // bar between alternatives. Read by hand: a regular expression would be compiled at every
    // start of the program, which costs a local command more than its own work.
    const QString& usage = command.usage;
    const auto isSpace = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    const auto isLowerOrDigit = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); };
    QList<CliOptionSpec> options;
    const qsizetype n = usage.size();
    qsizetype i = 0;
    while (i + 2 < n) {
        if (usage.at(i) != u'-' || usage.at(i + 1) != u'-' || usage.at(i + 2) < u'a' ||
            usage.at(i + 2) > u'z') {
            ++i;
            continue;
        }
        qsizetype end = i + 3;
        while (end < n && (isLowerOrDigit(usage.at(end)) || usage.at(end) == u'-')) ++end;
        const QString name = usage.mid(i, end - i);
        QString valueName;
        // The value's first character is looked at only if one exists after the space. In
        // "[--clear | --status]" that character is the bar, so --clear stays a flag.
        if (end + 1 < n && usage.at(end) == u' ') {
            const QChar first = usage.at(end + 1);
            if (!isSpace(first) && first != u'[' && first != u']' && first != u'|' && first != u'(' &&
                first != u'-') {
                qsizetype valueEnd = end + 2;
                while (valueEnd < n && !isSpace(usage.at(valueEnd)) && usage.at(valueEnd) != u'[' &&
                       usage.at(valueEnd) != u']')
                    ++valueEnd;
                valueName = usage.mid(end + 1, valueEnd - end - 1);
                end = valueEnd;
            }
        }
        // An option mentioned twice keeps its first form, including whether it takes a value.
        if (std::none_of(options.begin(), options.end(), [&](const auto& o) { return o.name == name; }))
            options.append({name, valueName});
        i = end;
    }
    return options;
}

// Sorts the words into operands and options, each with its index in words, so the order in which
// they were mixed can be recovered. The command's own and the global options are accepted alike.
// An undeclared option, a flag given a value or a missing value throws UsageError.
CliArgs parseCommandArgs(const CliCommand& command, const QStringList& words) {
    QList<CliOptionSpec> declared = commandOptions(command);
    declared += globalOptions();
    CliArgs args;
    bool operandsOnly = false;
    for (int i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        // This test comes before the option handling: after a "--" everything is an operand, and
        // "-" or -3 would otherwise be refused as unknown options.
        if (operandsOnly || word == QLatin1String("-") || isNegativeNumber(word) || !word.startsWith(u'-')) {
            args.operands.append(word);
            args.operandPositions.append(i);
            continue;
        }
        if (word == QLatin1String("--")) {
            operandsOnly = true;
            continue;
        }
        if (word == QLatin1String("-h")) {
            args.options.append({QStringLiteral("--help"), std::nullopt, i});
            continue;
        }
        // The split is at the first equals sign, so "--data-dir=a=b" gives the value "a=b", and
        // "--data-dir=" gives an empty value, not a missing one.
        const qsizetype equals = word.indexOf(u'=');
        const QString name = word.startsWith(QLatin1String("--")) && equals > 0 ? word.left(equals) : word;
        const auto match =
            std::find_if(declared.begin(), declared.end(), [&](const auto& o) { return o.name == name; });
        if (match == declared.end()) throw UsageError(QStringLiteral("未知选项：%1").arg(name));
        if (match->valueName.isEmpty()) {
            // A name shorter than its word means that "=value" was attached, which a flag refuses
            // even when the value is empty.
            if (name.size() != word.size()) throw UsageError(QStringLiteral("%1 不接受值").arg(name));
            args.options.append({name, std::nullopt, i});
        } else if (name.size() != word.size()) {
            args.options.append({name, word.mid(name.size() + 1), i});
        } else {
            // The next word is the value whatever it looks like: in "--data-dir --help" the folder
            // is "--help" and no help is asked for. The extra step of i keeps that word from being
            // parsed again.
            if (i + 1 >= words.size()) throw UsageError(QStringLiteral("%1 需要一个值").arg(name));
            args.options.append({name, words.at(i + 1), i});
            ++i;
        }
    }
    return args;
}

namespace cliargs {

// When an option is repeated the last value wins, but all its occurrences are removed, so none is
// left over for expectNoMore.
std::optional<QString> takeOption(CliArgs& args, const QString& name) {
    const QStringList values = takeOptionAll(args, name);
    if (values.isEmpty()) return std::nullopt;
    return values.last();
}

// Values come back in the order given, with an empty string for an option that has none, so the
// list's length still counts flags. After a removal the index stays put, because the next option
// has moved into that place.
QStringList takeOptionAll(CliArgs& args, const QString& name) {
    QStringList values;
    for (qsizetype i = 0; i < args.options.size();) {
        if (args.options.at(i).name == name) {
            values.append(args.options.at(i).value.value_or(QString()));
            args.options.remove(i);
        } else {
            ++i;
        }
    }
    return values;
}

bool takeFlag(CliArgs& args, const QString& name) { return !takeOptionAll(args, name).isEmpty(); }

// The whole text must be a number that fits an int: "12ml", "1.5", an empty text and an overflow
// are all refused.
int parseInt(const QString& text, const QString& what) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) throw UsageError(QStringLiteral("%1 必须是整数：%2").arg(what, text));
    return value;
}

QDate parseDate(const QString& text, QDate today) {
    if (text == QLatin1String("today")) return today;
    if (text == QLatin1String("yesterday")) return today.addDays(-1);
    // With today at 2025-03-01, -3 gives 2025-02-26, and -0 is today. A count above 36500, or one
    // too large for an int, falls through to the date format below and is refused there.
    if (isNegativeNumber(text)) {
        bool ok = false;
        const int days = text.mid(1).toInt(&ok);
        if (ok && days <= 36500) return today.addDays(-days);
    }
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        throw UsageError(QStringLiteral("日期应为 YYYY-MM-DD、today、yesterday 或 -N（N 天前）：%1").arg(text));
    return date;
}

QTime parseTime(const QString& text) {
    // "H:mm" also reads "09:15"; a single-digit minute or a second part is refused.
    const QTime time = QTime::fromString(text, QStringLiteral("H:mm"));
    if (!time.isValid() || text.size() < 4 || text.size() > 5)
        throw UsageError(QStringLiteral("时间应为 H:mm 或 HH:mm：%1").arg(text));
    return time;
}

// Options are removed as they are taken, so anything still here was not understood by the command.
// Call it after the last take.
void expectNoMore(const CliArgs& args) {
    if (!args.operands.isEmpty()) throw UsageError(QStringLiteral("多余的参数：%1").arg(args.operands.join(u' ')));
    if (!args.options.isEmpty()) throw UsageError(QStringLiteral("此处不能用选项：%1").arg(args.options.first().name));
}

}  // namespace cliargs

// Keeps a value within one cell of one tab-separated line. Each character is replaced by itself,
// so a CR LF pair becomes two spaces.
QString tsvField(QString text) {
    text.replace(u'\t', u' ');
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

// Names must match exactly, with no abbreviations. The pointer stays valid for the whole run, and
// null means there is no such command.
const CliCommand* findCommand(const QString& name) {
    const auto& commands = cliCommands();
    const auto it = std::find_if(commands.begin(), commands.end(), [&](const auto& c) { return c.name == name; });
    return it == commands.end() ? nullptr : &*it;
}

int runCli(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    useOnlineModule();
    QTextStream out(stdout);
    QTextStream err(stderr);

    // The program's own options may stand before the command or among its words; before the
    // command nothing else may (a command's options belong to it).
    const QStringList words = app.arguments().mid(1);
    // The build makes the manual page from the same table as the help.
    if (words == QStringList{QStringLiteral("--manual-page")}) {
        // Answered only when it is the sole word. Beside other words it goes through the parser,
        // which does not know it before a command.
        out << manualPage();
        return 0;
    }
    // An empty usage declares no options, so parsing with this command accepts the global ones
    // alone.
    static const CliCommand none{};
    qsizetype at = 0;
    QStringList before;
    bool dashes = false;
    // Walks to the command's name and leaves at on it, or past the end if there is none. Option
    // words on the way are only collected; the parser checks them afterwards.
    for (; at < words.size(); ++at) {
        const QString& word = words.at(at);
        if (!dashes && word == QLatin1String("--")) {
            dashes = true;
            continue;
        }
        if (dashes || !word.startsWith(u'-') || word == QLatin1String("-") || isNegativeNumber(word)) break;
        before.append(word);
        // The folder's name has to be skipped along with its option, or "tidelo --data-dir x
        // drink" would take x for the command. If no word follows, the parser reports the missing
        // value.
        if (word == QLatin1String("--data-dir") && at + 1 < words.size()) before.append(words.at(++at));
    }
    CliArgs globals;
    try {
        globals = parseCommandArgs(none, before);
    } catch (const UsageError& e) {
        err << "tidelo: " << QString::fromUtf8(e.what()) << "\n" << usageText();
        return 2;
    }
    const bool noCommand = at >= words.size();
    const QString name = noCommand ? QString() : words.at(at);
    const CliCommand* command = noCommand ? nullptr : findCommand(name);
    if (!noCommand && !command) {
        err << "tidelo: 未知命令：" << name << "\n" << usageText();
        return 2;
    }
    CliArgs args;
    try {
        // After a "--" even the command's name was an operand: so is every word after it.
        QStringList rest = words.mid(at + 1);
        // The marker was consumed by the loop above, so it is put back for the parser: in "tidelo
        // -- drink --x" the word "--x" stays an operand.
        if (dashes) rest.prepend(QStringLiteral("--"));
        args = command ? parseCommandArgs(*command, rest) : CliArgs{};
    } catch (const UsageError& e) {
        err << "tidelo: " << QString::fromUtf8(e.what()) << "\n用法: tidelo " << command->usage << "\n";
        return 2;
    }
    // The program's own options, wherever they stood (the last --data-dir given wins).
    bool help = false;
    bool version = false;
    std::optional<QString> dataDir;
    // The options before the command are read first, so in "--data-dir a drink --data-dir b" the
    // folder is b. Taking them also clears them from args, where a command's expectNoMore would
    // refuse them.
    for (CliArgs* from : {&globals, &args}) {
        if (auto dir = cliargs::takeOption(*from, QStringLiteral("--data-dir"))) dataDir = std::move(dir);
        help = cliargs::takeFlag(*from, QStringLiteral("--help")) || help;
        version = cliargs::takeFlag(*from, QStringLiteral("--version")) || version;
    }
    // Help wins when both are asked for.
    if (version && !help) {
        out << "tidelo " << QCoreApplication::applicationVersion() << "\n";
        return 0;
    }
    if (!command) {
        out << usageText();
        return 0;
    }
    if (help) {
        out << commandHelpText(*command);
        return 0;
    }
    // Such a command runs right here, without an AppCore, the data folder or the event loop.
    if (command->runWithoutStore) {
        try {
            return command->runWithoutStore(args, out);
        } catch (const UsageError& e) {
            err << "tidelo: " << QString::fromUtf8(e.what()) << "\n用法: tidelo " << command->usage << "\n";
            return 2;
        }
    }

    int status = 0;
    // The zero timer fires once exec() is running, so that exit can end the loop. The lambda may
    // refer to these locals because exec() does not return before runAndExit has called exit.
    QTimer::singleShot(0, &app, [&] { runAndExit(command, dataDir.value_or(QString()), std::move(args), &status); });
    app.exec();
    return status;
}

}  // namespace tidelo
