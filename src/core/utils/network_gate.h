#pragma once

#include <QObject>
#include <functional>

namespace tidelo {

// Holds network work back until the process lets it go. The desktop app keeps its sign-in, sync
// and forecasts for after its first screen is on show, so nothing stands in front of the first
// frame (its smoke run never lets them go, so a check sends nothing); every other process is open
// from the start.
class NetworkGate : public QObject {
    Q_OBJECT
public:
    explicit NetworkGate(bool open, QObject* parent = nullptr) : QObject(parent), open_(open) {}

    bool isOpen() const { return open_; }
    // Opens the gate for good and starts what waited, in the order it arrived.
    void open();
    // Runs `start` now when the gate is open, else when it opens, unless `context` is gone by then.
    void whenOpen(QObject* context, std::function<void()> start);

signals:
    void opened();

private:
    bool open_;
};

}  // namespace tidelo
