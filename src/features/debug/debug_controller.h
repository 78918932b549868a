#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

#include "services/debug_service.h"

namespace tidelo {

class BackgroundTasks;
class Clock;
class DrinkSyncService;
class UserProvider;

// The debug page's state: the output log (newest first), the actions running by their row's
// label, the test-notification style, and the device, sync and failed-queue rows it shows. Each
// action runs one DebugService operation and files its result at the top of the log. The log
// lives as long as the page; a result that arrives after the page closed changes nothing.
class DebugController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("service_types.h")
    // What it works on, each set once by the page that builds it.
    Q_PROPERTY(tidelo::UserProvider* userProvider MEMBER user_ REQUIRED)
    Q_PROPERTY(tidelo::DebugService* debugService MEMBER debug_ REQUIRED)
    Q_PROPERTY(tidelo::DrinkSyncService* drinkSync MEMBER drinkSync_ REQUIRED)
    Q_PROPERTY(tidelo::Clock* clock MEMBER clock_ REQUIRED)
    Q_PROPERTY(tidelo::BackgroundTasks* tasks MEMBER tasks_ REQUIRED)
    // [{status: "success"|"failure"|"info", mark, message, detail, time}], newest first
    Q_PROPERTY(QVariantList results READ results NOTIFY resultsChanged)
    // The labels of the rows whose action is running.
    Q_PROPERTY(QStringList running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString notificationStyle READ notificationStyle WRITE setNotificationStyle NOTIFY
                   notificationStyleChanged)
    // [{key, caption, value}]: the device information rows.
    Q_PROPERTY(QVariantList platformRows READ platformRows NOTIFY platformRowsChanged)
    // [{caption, value}]: 最后同步, 待同步, 失败.
    Q_PROPERTY(QVariantList syncRows READ syncRows NOTIFY syncChanged)
    // [{time, icon, description, ml, retryCount}]: the drinks that could not be uploaded.
    Q_PROPERTY(QVariantList failedDrinks READ failedDrinks NOTIFY syncChanged)

public:
    static const QStringList kStyles;
    // The longest runtime text the device row shows whole.
    static constexpr int kMaxRuntimeChars = 30;

    explicit DebugController(QObject* parent = nullptr);

    // Reads the device rows and the queue at once.
    DebugController(UserProvider& user, DebugService& debug, DrinkSyncService& drinkSync, Clock& clock,
                    BackgroundTasks& tasks, QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override { start(); }

    QVariantList results() const;
    QStringList running() const { return running_.values(); }
    QString notificationStyle() const { return style_; }
    void setNotificationStyle(const QString& style);
    QVariantList platformRows() const { return platformRows_; }
    QVariantList syncRows() const { return syncRows_; }
    QVariantList failedDrinks() const { return failedDrinks_; }

    // Starts the action named `operation` (see operations()) under the row label `label`. False
    // when that row's action is still running or there is no such action.
    Q_INVOKABLE bool run(const QString& label, const QString& operation);
    Q_INVOKABLE bool isRunning(const QString& label) const { return running_.contains(label); }
    // The controller snapshot, filed at once (it does not wait for anything).
    Q_INVOKABLE void inspectState();
    Q_INVOKABLE void clearResults();
    // Reads the sync rows and the failed drinks again (after every action, and on demand).
    Q_INVOKABLE void refreshSync();

    // The runtime text as the device row shows it: "-" when missing, cut to 30 characters + "…".
    static QString runtimeText(const QString& value);

    // One action of the page: the name the page runs it by and how it starts on the services.
    struct Operation {
        QString name;
        std::function<QCoro::Task<TestResult>(DebugService& debug, UserProvider& user, const QString& style)>
            start;
        // A success leads to onboarding (the full reset).
        bool leadsToOnboarding = false;
    };
    // Every action the page offers, in the page's order.
    static const std::vector<Operation>& operations();
    // The action with that name (nullptr: no such action).
    static const Operation* findOperation(const QString& name);

signals:
    void platformRowsChanged();
    void resultsChanged();
    void runningChanged();
    void notificationStyleChanged();
    void syncChanged();
    // The full reset succeeded; the page leads to onboarding.
    void resetSucceeded();

private:
    QCoro::Task<void> runTask(QString label, const Operation* operation, QCoro::Task<TestResult> task);
    void add(const TestResult& result);

    // Follows the queue from now on.
    void start();
    static QVariantList readPlatformRows(DebugService& debug);

    UserProvider* user_ = nullptr;
    DebugService* debug_ = nullptr;
    DrinkSyncService* drinkSync_ = nullptr;
    Clock* clock_ = nullptr;
    BackgroundTasks* tasks_ = nullptr;
    QVariantList platformRows_;
    QList<TestResult> results_;  // newest first
    QSet<QString> running_;
    QString style_ = QStringLiteral("温柔");
    QVariantList syncRows_;
    QVariantList failedDrinks_;
};

}  // namespace tidelo
