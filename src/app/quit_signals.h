#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tidelo {

// SIGTERM (the session ending, `kill`) and SIGINT (Ctrl+C in the terminal that started the app)
// quit the app as its menu does: the handler only writes a byte to a pipe, and the event loop
// reads it and calls `onSignal`, so the app leaves its event loop and cleans up on the way out
// (the lock file and the single-instance socket go). While the object lives the two signals are
// caught; afterwards they do what they did before.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::function<void()> onSignal_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

}  // namespace tidelo
