/*
 * Runs the data card's export, import and backup, each as a body handed to one shared wrapper that
 * turns the returned sentence into succeeded and an exception into failed. Export and import both
 * go through a short-lived IntakeDays over the preference store, and import then has the user
 * provider reload. The plain constructor leaves the service pointers null until QML fills the
 * required properties, so these must be set before an operation is invoked.
 */
#include "features/settings/data_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/clock.h"
#include "providers/user_provider.h"
#include "state/intake_days.h"
#include "state/intake_transfer.h"
#include "storage/store_backups.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

DataController::DataController(QObject* parent) : QObject(parent) {}

DataController::DataController(UserProvider& user, PreferenceStore& prefs, Database& database, Clock& clock,
                               QString dataDir, QObject* parent)
    : QObject(parent),
      user_(&user),
      prefs_(&prefs),
      database_(&database),
      clock_(&clock),
      dataDir_(std::move(dataDir)) {}

namespace {

// The documents folder, or the home folder where there is none (a dialog shown a folder that does
// not exist lists the process's working folder instead).
QString documentsPath() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An undetermined location comes back as an empty path, which is no directory either, so it
    // also ends at the home folder.
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

}  // namespace

QUrl DataController::documentsFolder() const {
    return QUrl::fromLocalFile(documentsPath());
}

namespace {

// Why a file could not be written or read, for the person (Qt's reasons are English).
QString fileProblem(const QFileDevice& file) {
    switch (file.error()) {
        case QFileDevice::PermissionsError:
            return QStringLiteral("没有权限");
        case QFileDevice::OpenError:
            // One error code covers several causes of a failed open, so the parent folder is
            // looked up to tell a missing folder from the rest.
            return QFileInfo(file.fileName()).dir().exists() ? QStringLiteral("无法打开文件")
                                                             : QStringLiteral("文件夹不存在");
        case QFileDevice::WriteError:
        case QFileDevice::ResizeError:
            return QStringLiteral("写入失败，磁盘可能已满");
        case QFileDevice::ReadError:
            return QStringLiteral("读取失败");
        default:
            return file.errorString();
    }
}

}  // namespace

QUrl DataController::suggestedExportFile() const {
    const QDate today = clock_->today();
    const QString name = QStringLiteral("润汀记-饮水记录-%1.csv").arg(today.toString(Qt::ISODate));
    return QUrl::fromLocalFile(QDir(documentsPath()).filePath(name));
}

bool DataController::fileExists(const QUrl& file) const {
    return file.isLocalFile() && QFileInfo::exists(file.toLocalFile());
}

// The body must return the sentence to show. Catching everything here matters because these
// operations are invoked from QML, and Qt does not support exceptions passing through its event
// handling.
template <typename F>
void DataController::run(F&& body) {
    try {
        emit succeeded(body());
    } catch (...) {
        const QString why = describeException(std::current_exception());
        log::line(QStringLiteral("[Data] %1").arg(why));
        emit failed(why);
    }
}

void DataController::exportTo(const QUrl& url) {
    run([&] {
        const QString file = url.toLocalFile();
        // A dialog that hands back no file (the name typed but not taken) is not a file to write.
        if (file.isEmpty() || QFileInfo(file).isDir())
            throw UserFacingError(QStringLiteral("没有选择要导出的文件"));
        // The suffix test ignores case: "days.JSON" is written as JSON, while "days.csv" and plain
        // "days" both become CSV.
        const auto format = file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)
                                ? intake_transfer::Format::Json
                                : intake_transfer::Format::Csv;
        const QList<IntakeDays::Day> days = IntakeDays(*prefs_, *clock_).all();
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // export leaves an existing file as it was.
        QSaveFile out(file);
        // The order counts: each step runs only if the one before it succeeded, and the error read
        // below belongs to the step that failed. A write of zero bytes is no failure, only a
        // negative result is.
        if (!out.open(QIODevice::WriteOnly) || out.write(intake_transfer::exportDays(days, format)) < 0 ||
            !out.commit())
            throw UserFacingError(
                QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(file), fileProblem(out)));
        return QStringLiteral("已导出 %1 天的记录").arg(days.size());
    });
}

void DataController::importFrom(const QUrl& url) {
    run([&] {
        const QString file = url.toLocalFile();
        const auto drinks =
            intake_transfer::parseFile(intake_transfer::readImportFile(file), clock_->today());
        // Parsing is finished before the merge starts, so a file that cannot be read or parsed
        // throws before this line touches the stored days.
        const auto result = IntakeDays(*prefs_, *clock_).merge(drinks, user_->dailyGoalMl());
        // The merge goes through the store and not through the provider, which therefore has to
        // read again to show the imported drinks.
        user_->reloadFromStore();
        return QStringLiteral("已导入 %1 条记录，跳过 %2 条已有的记录").arg(result.added).arg(result.skipped);
    });
}

void DataController::backupNow() {
    run([&] {
        const QString path = StoreBackups(*database_, dataDir_, *clock_).backupNow();
        return QStringLiteral("已备份到 %1").arg(path);
    });
}

}  // namespace tidelo
