#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace tidelo {

// "Start without waiting": runs a task detached, catches and logs its failure, and counts it, so
// a short-lived process (the command line) can wait for every write and upload it started.
class BackgroundTasks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // `what` names the work in the failure log line: "{what} failed: {error}".
    void start(QCoro::Task<void> task, QString what);
    int running() const { return running_; }
    // Completes once no started task is running any more (including tasks started meanwhile).
    QCoro::Task<void> whenIdle();

signals:
    void idle();

private:
    QCoro::Task<void> run(QCoro::Task<void> task, QString what);
    int running_ = 0;
};

}  // namespace tidelo
