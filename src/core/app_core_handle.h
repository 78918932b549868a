#pragma once

#include <QObject>

namespace tidelo {

class AppCore;

// Screens are handed only the one UserProvider. Their controllers reach the other process-wide
// services (notifications, memory, backend, credentials, clock) through this small child that
// AppCore attaches to the provider it creates, so nothing needs a global to find them.
class AppCoreHandle : public QObject {
    Q_OBJECT
public:
    AppCoreHandle(AppCore& core, QObject* provider);

    AppCore& core() const { return core_; }

    // The composition root behind a UserProvider built by AppCore; nullptr for anything else.
    static AppCore* of(const QObject* provider);

private:
    AppCore& core_;
};

}  // namespace tidelo
