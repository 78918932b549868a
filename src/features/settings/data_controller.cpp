#include "features/settings/data_controller.h"

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/clock.h"
#include "state/intake_days.h"
#include "state/intake_transfer.h"
#include "storage/store_backups.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

DataController::DataController(QObject* parent) : QObject(parent) {}

void DataController::setServices(AppServices* services) {
    if (services_ == services) return;
    services_ = services;
    emit servicesChanged();
}

QUrl DataController::documentsFolder() const {
    return QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

template <typename F>
void DataController::run(F&& body) {
    if (!services_) return;
    try {
        emit succeeded(body(*services_));
    } catch (...) {
        const QString why = describeException(std::current_exception());
        log::line(QStringLiteral("[Data] %1").arg(why));
        emit failed(why);
    }
}

void DataController::exportTo(const QUrl& url) {
    run([&](AppServices& s) {
        const QString file = url.toLocalFile();
        const auto format = file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)
                                ? intake_transfer::Format::Json
                                : intake_transfer::Format::Csv;
        const QList<IntakeDays::Day> days = IntakeDays(s.prefs(), s.clock()).all();
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(intake_transfer::exportDays(days, format)) < 0 ||
            !out.commit())
            throw UserFacingError(QStringLiteral("无法写入文件 %1：%2").arg(file, out.errorString()));
        return QStringLiteral("已导出 %1 天的记录").arg(days.size());
    });
}

void DataController::importFrom(const QUrl& url) {
    run([&](AppServices& s) {
        const QString file = url.toLocalFile();
        const auto drinks = intake_transfer::parseFile(intake_transfer::readImportFile(file), s.clock().today());
        const auto result = IntakeDays(s.prefs(), s.clock()).merge(drinks, s.user().dailyGoalMl());
        s.user().reloadFromStore();
        return QStringLiteral("已导入 %1 条记录，跳过 %2 条已有的记录").arg(result.added).arg(result.skipped);
    });
}

void DataController::backupNow() {
    run([&](AppServices& s) {
        const QString path = StoreBackups(s.database(), s.dataDir(), s.clock()).backupNow();
        return QStringLiteral("已备份到 %1").arg(path);
    });
}

}  // namespace tidelo
