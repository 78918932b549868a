// `tidelo contacts`: the care contacts (reconciled with the backend when signed in), adding one by
// friend code as the add-contact form does, and showing or renewing my own friend code.

#include "app_core.h"
#include "cli/cli.h"
#include "cli/online/online_commands.h"
#include "features/community/providers/heart_provider.h"
#include "features/community/services/friend_code_contact.h"
#include "utils/backend_api_error_message.h"
#include "utils/errors.h"

namespace tidelo {

namespace {

// The commands that use this provider await load() on it before they read or change its contacts.
std::unique_ptr<HeartProvider> makeHeart(AppCore& core) {
    return std::make_unique<HeartProvider>(core.prefs(), core.backendApi(), core.notifications(),
                                           core.clock());
}

// A failed backend call: the text the app's toast would show, and the technical cause.
int backendFailure(CliContext& ctx, const std::exception_ptr& failure) {
    // Both helpers take the exception pointer itself, which is why callers keep
    // std::current_exception() instead of a message.
    ctx.err << "tidelo: " << backendApiErrorMessage(failure) << "（" << describeException(failure) << "）\n";
    // Returned rather than thrown, so that a caller can report the failure and end with `co_return
    // backendFailure(...)` in one step.
    return 1;
}

QCoro::Task<int> listContacts(CliContext& ctx, bool json) {
    auto heart = makeHeart(ctx.core);
    co_await heart->load();
    const QList<CareContact> contacts = heart->contacts();
    // JSON carries each contact's whole toMap() record; the text rows below show a selection with
    // computed values.
    if (json) {
        ordered_json array = ordered_json::array();
        for (const CareContact& c : contacts) array.push_back(c.toMap());
        ctx.out << QString::fromStdString(array.dump(2)) << '\n';
        co_return 0;
    }
    for (const CareContact& c : contacts) {
        // progress() is a fraction, shown as a rounded percentage: 0.456 becomes 46%. The id stays
        // in the last column because the usage error of `remove` sends the user there to find it.
        ctx.out << tsvField(c.avatarEmoji) << '\t' << tsvField(c.displayLabel()) << '\t' << "今日 "
                << c.statusText() << '\t' << qRound(c.progress() * 100) << "%\t" << tsvField(c.id) << '\n';
    }
    // The hint goes to standard error, so an empty list leaves standard output empty, and the
    // status is still 0.
    if (contacts.isEmpty()) ctx.err << "还没有关怀的人（可用 tidelo contacts add 好友短码 添加）\n";
    co_return 0;
}

// args is taken by value, so the coroutine owns its copy across every co_await. The two options
// are taken out first, then the first remaining argument is the code.
QCoro::Task<int> addContact(CliContext& ctx, CliArgs args) {
    const std::optional<QString> remark = cliargs::takeOption(args, QStringLiteral("--name"));
    const bool family = cliargs::takeFlag(args, QStringLiteral("--family"));
    if (args.isEmpty()) throw UsageError(QStringLiteral("缺少好友短码"));
    const QString code = args.takeFirst();
    cliargs::expectNoMore(args);

    AppCore& core = ctx.core;
    // As on the community screen: the contacts are loaded (and reconciled) before one is added,
    // so the stored list is extended, never replaced by a list of one.
    auto heart = makeHeart(core);
    co_await heart->load();

    // Filled only when the lookup succeeds. A UserFacingError already has a text for the user and
    // is printed as it is; every other exception is kept in failure for backendFailure.
    std::optional<CareContact> added;
    std::exception_ptr failure;
    try {
        const QString relationship = family ? QStringLiteral("family") : QStringLiteral("friend");
        const QString avatar = QStringLiteral("😊");
        const QString remarkText = remark.value_or(QString());
        added = co_await addContactByFriendCode(core.backendApi(), code, remarkText, relationship, avatar);
    } catch (const UserFacingError& e) {
        ctx.err << "tidelo: " << e.message() << '\n';
        co_return 1;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return backendFailure(ctx, failure);

    // Both failure paths have returned by now, so added holds a value here.
    co_await heart->addContact(*added);
    ctx.out << "已添加 " << added->displayLabel() << '\t' << added->id << '\n';
    co_return 0;
}

QCoro::Task<int> removeContact(CliContext& ctx, CliArgs args) {
    if (args.isEmpty()) throw UsageError(QStringLiteral("缺少联系人编号（见 tidelo contacts 的最后一列）"));
    const QString id = args.takeFirst();
    cliargs::expectNoMore(args);
    auto heart = makeHeart(ctx.core);
    co_await heart->load();
    // Holds a copy of the contact, since its label is still needed for the confirmation after the
    // contact has been removed.
    std::optional<CareContact> known;
    for (const CareContact& c : heart->contacts())
        if (c.id == id) known = c;
    // An id that is not in the loaded list ends here, before any removal is attempted.
    if (!known) {
        ctx.err << "tidelo: 没有编号为 " << id << " 的联系人\n";
        co_return 1;
    }
    std::exception_ptr failure;
    try {
        co_await heart->removeContact(id);
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before the confirmation, so a removal that threw never prints "已删除".
    if (failure) co_return backendFailure(ctx, failure);
    ctx.out << "已删除 " << known->displayLabel() << '\n';
    co_return 0;
}

QCoro::Task<int> friendCode(CliContext& ctx, CliArgs args) {
    const bool rotate = cliargs::takeFlag(args, QStringLiteral("--rotate"));
    cliargs::expectNoMore(args);
    BackendApiService& api = ctx.core.backendApi();
    ordered_json answer;
    std::exception_ptr failure;
    try {
        if (rotate)
            answer = co_await api.rotateFriendCode();
        else
            answer = co_await api.getFriendCode();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return backendFailure(ctx, failure);
    // find() gives end() for a missing key and also for an answer that is not a JSON object. Those
    // cases, a value that is not a string and an empty string all end up as an empty code, which
    // is reported below with status 1.
    const auto it = answer.find("friendCode");
    const QString code =
        it != answer.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    if (code.isEmpty()) {
        ctx.err << "tidelo: 后端没有给出好友短码\n";
        co_return 1;
    }
    // Only the bare code goes to standard output, so a script can capture it directly.
    ctx.out << code << '\n';
    co_return 0;
}

// The first argument picks the subcommand and is removed, so each handler sees only its own
// arguments. Without "add", "remove" or "code" the contacts are listed, and any other word is left
// for expectNoMore.
QCoro::Task<int> runContacts(CliContext& ctx) {
    CliArgs args = ctx.args;
    if (!args.isEmpty() && args.first() == QLatin1String("add")) {
        args.removeFirst();
        co_return co_await addContact(ctx, args);
    }
    if (!args.isEmpty() && args.first() == QLatin1String("remove")) {
        args.removeFirst();
        co_return co_await removeContact(ctx, args);
    }
    if (!args.isEmpty() && args.first() == QLatin1String("code")) {
        args.removeFirst();
        co_return co_await friendCode(ctx, args);
    }
    const bool json = cliargs::takeFlag(args, QStringLiteral("--json"));
    cliargs::expectNoMore(args);
    co_return co_await listContacts(ctx, json);
}

}  // namespace

// The returned task refers to ctx and does not copy it, so the caller keeps ctx alive until the
// task has finished.
QCoro::Task<int> runContactsCommand(CliContext& ctx) {
    return runContacts(ctx);
}

}  // namespace tidelo
