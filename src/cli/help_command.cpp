// `tidelo help [COMMAND]` and `tidelo completion bash|zsh|fish`, and the texts made from the
// command table: the help, the manual page and the completion scripts. One table feeds them all,
// so none can name a command or an option the parser does not know.

#include <QCoreApplication>
#include <QRegularExpression>

#include "cli/cli.h"
#include "utils/troff.h"

namespace tidelo {

namespace {

// Builds the help text, the manual page and the bash, zsh and fish completion scripts by walking
// cliCommands() and reading each command's usage string. subcommands() and commandOptions() pull
// the words out of that string, so its layout is part of the contract: a changed bracket or bar
// changes what the shells offer. The generators return plain text, and runHelp and runCompletion
// write it out without needing the store. The global options are not in the command table; the
// help and the manual page take them from the array here, while the completion scripts spell them
// out themselves.
const char* const kGlobalOptionsHelp[][2] = {
    {"--data-dir DIR", "数据目录（也可用环境变量 TIDELO_DATA_DIR）；可写在命令之前或之后"},
    {"--self-test", "离屏启动桌面应用，显示首屏后打印用时并退出"},
    {"--background", "启动桌面应用但不打开窗口（在后台提醒，开机自动启动时使用）"},
    {"--help, -h", "显示本帮助（写在命令后时显示该命令的帮助）"},
    {"--version", "显示版本"},
};

// Used by both the help and the manual page. The latter splits it at the line breaks, so each line
// has to make sense alone.
const char* const kFormsHelp =
    "选项可写成 --选项 值 或 --选项=值；-- 之后的词都不再当作选项。\n"
    "日期可写 YYYY-MM-DD、today、yesterday 或 -N（N 天前）；时间可写 H:mm 或 HH:mm。\n";

// The words a command takes first (its subcommands), read from its usage: each alternative of the
// usage that begins with the command's name and then a lower-case word.
QStringList subcommands(const CliCommand& command) {
    // `help` takes a command's name, `completion` one of the shells its usage lists.
    if (command.name == QLatin1String("help")) {
        QStringList names;
        for (const auto& c : cliCommands()) names.append(c.name);
        return names;
    }
    // The usage "completion bash|zsh|fish" yields the three shell names: the part after the first
    // space, split at the bars. The pattern below would find none of them, as it wants a space, an
    // end or a closing bracket after a word.
    if (command.name == QLatin1String("completion")) return command.usage.section(u' ', 1).split(u'|');
    QStringList words;
    static const QRegularExpression pattern(QStringLiteral(R"((?:^ |\[|\| )([a-z][a-z-]*)(?= |$|\]))"));
    QString rest = command.usage;
    // "presets [list | add ICON NAME ML | ...]" and "plan [--json] | plan generate ...".
    rest.replace(QStringLiteral("| %1 ").arg(command.name), QStringLiteral("| "));
    // Dropping the command's own name leaves a leading space, which the first alternative of the
    // pattern needs to catch a word standing right after it.
    rest = rest.mid(command.name.size());
    // For "day DATE [add ML | edit N ML | remove N] [--time H:mm]" this finds add, edit and
    // remove. DATE fails for its capitals and --time for its dash. For "drink ML ... | drink --cup
    // N" the replacement above has removed the second "drink", which would otherwise be taken for
    // a subcommand.
    for (auto it = pattern.globalMatch(rest); it.hasNext();) {
        const QString word = it.next().captured(1);
        if (!words.contains(word)) words.append(word);
    }
    return words;
}

// The choices of a value such as "csv|json".
QStringList choices(const CliOptionSpec& option) {
    // An empty list tells the callers that there is nothing to choose from: the option is a flag
    // or takes free text.
    if (!option.valueName.contains(u'|')) return {};
    return option.valueName.split(u'|');
}

// Makes three pieces from the table, namely the words per command, the choices per option and the
// command names, and sets them into one shell function.
QString bashCompletion() {
    QString cases;
    for (const auto& c : cliCommands()) {
        QStringList words = subcommands(c);
        // Subcommands and options share one word list; compgen narrows it by what has been typed,
        // so a leading dash leaves the options.
        for (const auto& o : commandOptions(c)) words.append(o.name);
        cases += QStringLiteral("        %1) words='%2' ;;\n").arg(c.name, words.join(u' '));
    }
    // These cases look at the previous word alone, not at the command, so options of the same name
    // in two commands need the same choices: the shell takes the first case that matches.
    QString valueCases;
    for (const auto& c : cliCommands())
        for (const auto& o : commandOptions(c))
            if (const QStringList cs = choices(o); !cs.isEmpty())
                valueCases += QStringLiteral("        %1) COMPREPLY=($(compgen -W '%2' -- \"$cur\")); return ;;\n")
                                  .arg(o.name, cs.join(u' '));
    QStringList names;
    for (const auto& c : cliCommands()) names.append(c.name);
    // The loop in the script looks for the command among the words before the cursor and skips
    // --data-dir together with its value, so that a directory is not mistaken for the command. All
    // three pieces go in with one arg() call, which does not search the inserted text for further
    // placeholders. File names are added to the words, not put in their place, for the commands
    // that take a file.
    return QStringLiteral(
               "# bash completion for tidelo (made by `tidelo completion bash`)\n"
               "_tidelo() {\n"
               "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command='' i\n"
               "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
               "        case ${COMP_WORDS[i]} in\n"
               "            --data-dir) ((i++)) ;;\n"
               "            -*) ;;\n"
               "            *) command=${COMP_WORDS[i]}; break ;;\n"
               "        esac\n"
               "    done\n"
               "    case $prev in\n"
               "        --data-dir) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
               "%1"
               "    esac\n"
               "    local words\n"
               "    case $command in\n"
               "        '') words='%2 --data-dir --help --version --self-test --background' ;;\n"
               "%3"
               "    esac\n"
               "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
               "    if [[ $command == @(export|import|restore) && $cur != -* ]]; then\n"
               "        COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
               "    fi\n"
               "}\n"
               "complete -F _tidelo tidelo\n")
        .arg(valueCases, names.join(u' '), cases);
}

// Follows the same plan as the bash script, with zsh's own helpers. Its words array counts from 1
// and holds the program name there, so the search for the command starts at 2, not 1.
QString zshCompletion() {
    QString commandList;
    // Each entry is 'name:summary' in single quotes. A quote in the summary would end the string
    // and a colon could be read as a separator, so both are swapped for look-alikes.
    for (const auto& c : cliCommands())
        commandList += QStringLiteral("        '%1:%2'\n").arg(c.name, QString(c.summary).replace(u'\'', u'"').replace(u':', u'：'));
    QString cases;
    for (const auto& c : cliCommands()) {
        QStringList words = subcommands(c);
        for (const auto& o : commandOptions(c)) words.append(o.name);
        // The "--" makes compadd take the words after it as candidates; without it, names such as
        // --json would be read as its own options.
        cases += QStringLiteral("            %1) compadd -- %2 ;;\n").arg(c.name, words.join(u' '));
    }
    return QStringLiteral(
               "#compdef tidelo\n"
               "# zsh completion for tidelo (made by `tidelo completion zsh`)\n"
               "_tidelo() {\n"
               "    local -a commands=(\n"
               "%1"
               "    )\n"
               "    local i command=''\n"
               "    for ((i = 2; i < CURRENT; i++)); do\n"
               "        case ${words[i]} in\n"
               "            --data-dir) ((i++)) ;;\n"
               "            -*) ;;\n"
               "            *) command=${words[i]}; break ;;\n"
               "        esac\n"
               "    done\n"
               "    if [[ ${words[CURRENT-1]} == --data-dir ]]; then _directories; return; fi\n"
               "    if [[ -z $command ]]; then\n"
               "        _describe 'command' commands\n"
               "        compadd -- --data-dir --help --version --self-test --background\n"
               "        return\n"
               "    fi\n"
               "    case $command in\n"
               "%2"
               "    esac\n"
               "    case $command in export|import|restore) _files ;; esac\n"
               "}\n"
               "compdef _tidelo tidelo\n")
        .arg(commandList, cases);
}

// fish has no single function here: the script is a list of independent complete lines, each with
// a condition saying when it applies.
QString fishCompletion() {
    QStringList names;
    for (const auto& c : cliCommands()) names.append(c.name);
    // The bare -f line turns file names off for the whole program; -F turns them on again for
    // --data-dir here and for the file commands further down.
    QString text = QStringLiteral(
                       "# fish completion for tidelo (made by `tidelo completion fish`)\n"
                       "set -l tidelo_commands %1\n"
                       "complete -c tidelo -f\n"
                       "complete -c tidelo -l data-dir -r -F -d '数据目录'\n"
                       "complete -c tidelo -l help -s h -d '显示帮助'\n"
                       "complete -c tidelo -l version -d '显示版本'\n")
                       .arg(names.join(u' '));
    for (const auto& c : cliCommands()) {
        // The condition is in double quotes so that the list of commands is expanded while the
        // script is read. The variable is local to the script and would be gone when the condition
        // is tested.
        text += QStringLiteral("complete -c tidelo -n \"not __fish_seen_subcommand_from $tidelo_commands\" -a %1 -d '%2'\n")
                    .arg(c.name, QString(c.summary).replace(u'\'', u'"'));
        // Shared by the lines below, so a command's subcommands and options appear once that
        // command has been typed.
        const QString when = QStringLiteral("-n '__fish_seen_subcommand_from %1'").arg(c.name);
        if (const QStringList subs = subcommands(c); !subs.isEmpty())
            text += QStringLiteral("complete -c tidelo %1 -a '%2'\n").arg(when, subs.join(u' '));
        for (const auto& o : commandOptions(c)) {
            // fish wants a long option without its dashes: "--desc" becomes "desc".
            QString line = QStringLiteral("complete -c tidelo %1 -l %2").arg(when, o.name.mid(2));
            // Three cases: -x with a list for fixed choices, which also rules out file names; -r
            // for a value of free text; nothing for a flag.
            if (const QStringList cs = choices(o); !cs.isEmpty())
                line += QStringLiteral(" -x -a '%1'").arg(cs.join(u' '));
            else if (!o.valueName.isEmpty())
                line += QStringLiteral(" -r");
            text += line + u'\n';
        }
        // These are the same three commands as in the bash and zsh scripts; a new command that
        // takes a file has to be added in all three places.
        if (c.name == QLatin1String("export") || c.name == QLatin1String("import") || c.name == QLatin1String("restore"))
            text += QStringLiteral("complete -c tidelo %1 -F\n").arg(when);
    }
    return text;
}

// Works on a copy, since the arguments come in as const and taking a word removes it. With no word
// it prints the whole help, otherwise that of the one command named.
int runHelp(const CliArgs& args, QTextStream& out) {
    CliArgs rest = args;
    if (rest.isEmpty()) {
        out << usageText();
        return 0;
    }
    const QString name = rest.takeFirst();
    cliargs::expectNoMore(rest);
    const CliCommand* command = findCommand(name);
    // findCommand returns a pointer into the table or null, so the check has to come before the
    // dereference below.
    if (!command) throw UsageError(QStringLiteral("未知命令：%1").arg(name));
    out << commandHelpText(*command);
    return 0;
}

// Takes exactly one shell name. A missing, extra or unsupported one throws before anything is
// written, so a redirected script is not left half made.
int runCompletion(const CliArgs& args, QTextStream& out) {
    CliArgs rest = args;
    if (rest.isEmpty()) throw UsageError(QStringLiteral("缺少 shell 名称（bash、zsh 或 fish）"));
    const QString shell = rest.takeFirst();
    cliargs::expectNoMore(rest);
    const QString script = completionScript(shell);
    if (script.isEmpty()) throw UsageError(QStringLiteral("不支持的 shell：%1（可用 bash、zsh、fish）").arg(shell));
    out << script;
    return 0;
}

}  // namespace

QString usageText() {
    QString text = QStringLiteral(
        "用法: tidelo [--data-dir DIR] [命令 参数...]\n"
        "不带命令时打开润汀记桌面应用。\n\n命令:\n");
    // Usage and summary go in with a single arg() call, so a percent sign followed by a digit in
    // the usage would stay as it is and not be filled by the summary.
    for (const auto& c : cliCommands()) text += QStringLiteral("  %1\n      %2\n").arg(c.usage, c.summary);
    text += QStringLiteral("\n选项:\n");
    // The option names are plain ASCII, but the explanations are Chinese and must be decoded as
    // UTF-8 to come out readable.
    for (const auto& [name, help] : kGlobalOptionsHelp)
        text += QStringLiteral("  %1\n      %2\n").arg(QLatin1String(name), QString::fromUtf8(help));
    text += u'\n' + QString::fromUtf8(kFormsHelp);
    return text;
}

QString commandHelpText(const CliCommand& command) {
    return QStringLiteral("用法: tidelo %1\n%2\n").arg(command.usage, command.summary);
}

// Writes troff source: a line starting with a dot is a request, and the doubled backslashes reach
// the page as single ones. Texts from the tables pass through troffText, while the fixed parts
// here carry their escapes already. New text has to follow one way or the other, not both.
QString manualPage() {
    QString page = QStringLiteral(
                       ".TH TIDELO 1 \"\" \"tidelo %1\" \"User Commands\"\n"
                       // Left-aligned: a line of Chinese has no spaces to stretch.
                       ".ad l\n"
                       ".SH NAME\n"
                       "tidelo \\- 润汀记：记录饮水、提醒喝水的桌面应用与命令行\n"
                       ".SH SYNOPSIS\n"
                       ".B tidelo\n"
                       "[\\fB\\-\\-data\\-dir\\fR \\fIDIR\\fR] [\\fB\\-\\-background\\fR | \\fB\\-\\-self\\-test\\fR]\n"
                       ".br\n"
                       ".B tidelo\n"
                       "[\\fB\\-\\-data\\-dir\\fR \\fIDIR\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR...]\n"
                       ".SH DESCRIPTION\n%2\n"
                       ".SH COMMANDS\n")
                       .arg(QCoreApplication::applicationVersion(),
                            troffText(QStringLiteral("不带命令时打开润汀记桌面应用；带命令时在同一份数据上以命令行方式工作，"
                                                     "不需要图形显示。")));
    // After .TP the next line is the tag and the one after it the indented body, so usage and
    // summary must each stay on a line of their own.
    for (const auto& c : cliCommands())
        page += QStringLiteral(".TP\n.B %1\n%2\n").arg(troffText(c.usage), troffText(c.summary));
    page += QStringLiteral(".SH OPTIONS\n");
    for (const auto& [name, help] : kGlobalOptionsHelp)
        page += QStringLiteral(".TP\n.B %1\n%2\n").arg(troffText(QLatin1String(name)), troffText(QString::fromUtf8(help)));
    page += QStringLiteral(".SH NOTES\n");
    // The text ends with a line break, so without SkipEmptyParts an empty last line would be
    // added. The .br after each line stops troff from joining the lines into one paragraph.
    for (const QString& line : QString::fromUtf8(kFormsHelp).split(u'\n', Qt::SkipEmptyParts))
        page += troffText(line) + QStringLiteral("\n.br\n");
    page += QStringLiteral(
        ".SH ENVIRONMENT\n"
        ".TP\n.B TIDELO_DATA_DIR\n"
        "数据目录，未给 \\-\\-data\\-dir 时使用。\n"
        ".SH FILES\n"
        ".TP\n.I $XDG_DATA_HOME/tidelo\n"
        "数据（默认 ~/.local/share/tidelo）。\n"
        ".TP\n.I $XDG_STATE_HOME/tidelo\n"
        "日志与窗口位置（默认 ~/.local/state/tidelo）。\n"
        ".SH EXIT STATUS\n"
        "0 成功；1 失败；2 参数有误。\n"
        ".SH SEE ALSO\n"
        ".BR tidelo\\-server (8)\n");
    return page;
}

// The name must match exactly, in lower case. runCompletion relies on the empty result to report
// an unsupported shell.
QString completionScript(const QString& shell) {
    if (shell == QLatin1String("bash")) return bashCompletion();
    if (shell == QLatin1String("zsh")) return zshCompletion();
    if (shell == QLatin1String("fish")) return fishCompletion();
    return {};
}

// run is null because runWithoutStore is called in its place; whoever starts a command has to look
// at that one first.
CliCommand helpCommand() {
    CliCommand command{QStringLiteral("help"), QStringLiteral("help [COMMAND]"),
                       QStringLiteral("显示全部命令的帮助，或一个命令的用法"), nullptr};
    command.runWithoutStore = runHelp;
    return command;
}

// subcommands() cuts this usage at its first space and at the bars, so the shell names must stay a
// single word without spaces, and each needs a branch in completionScript.
CliCommand completionCommand() {
    CliCommand command{QStringLiteral("completion"), QStringLiteral("completion bash|zsh|fish"),
                       QStringLiteral("输出 shell 的命令补全脚本（安装包已把它们装好）"), nullptr};
    command.runWithoutStore = runCompletion;
    return command;
}

}  // namespace tidelo
