/*
 * Starts work at once when the gate is open, else ties it to a one-time opened() connection.
 */
#include "utils/network_gate.h"

namespace tidelo {

void NetworkGate::open() {
    if (open_) return;
    // Set before the signal, so work that calls whenOpen() again runs at once.
    open_ = true;
    emit opened();
}

void NetworkGate::whenOpen(QObject* context, std::function<void()> start) {
    if (open_) {
        start();
        return;
    }
    connect(this, &NetworkGate::opened, context, std::move(start), Qt::SingleShotConnection);
}

}  // namespace tidelo
