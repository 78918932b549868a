#pragma once

// Shared pieces of the fuzz programs: the application object, a cursor over the fuzzer's bytes,
// an app core on a scratch folder, a network that answers with the fuzzer's bytes, and a walk
// over a QObject's properties as QML would read them.

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app_core.h"
#include "platform/clock.h"
#include "platform/recording_notification_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace tidelo::fuzz {

// Makes the process's QCoreApplication on first use (coroutines, timers and replies need one).
void ensureApp();

// Runs a task to its end on a local event loop and returns its value (rethrows its failure).
// Deferred deletions are flushed afterwards, so replies do not pile up between inputs.
template <typename T>
T run(QCoro::Task<T> task);
void flushDeferredDeletes();

// Reads the fuzzer's bytes front to back; past the end every read gives zeroes or nothing.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Up to n bytes.
    QByteArray take(size_t n);
    QByteArray rest() { return take(size_ - pos_); }
    bool empty() const { return pos_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// `bytes` cut into pieces at places chosen by `seed` (from none to a few thousand bytes each), so
// a reader of a stream sees every kind of split; seed 0 gives one byte per piece.
std::vector<QByteArray> splitPieces(const QByteArray& bytes, uint32_t seed);

// An AppCore on a fresh scratch folder, as the tests use it: a fake clock (2026-03-05 09:00,
// Asia/Shanghai), credentials in memory, notifications recorded, no position, the weather and
// backend addresses on dead loopback ports, no log file.
struct ScratchCore {
    ScratchCore();
    ~ScratchCore();

    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<MemorySecureStore> secure;
    std::shared_ptr<RecordingNotificationBackend> notifications;
    std::unique_ptr<AppCore> core;
};

// The fuzz program's core, with its preferences emptied: one ScratchCore, replaced by a fresh one
// every `renewEvery` inputs so that nothing builds up over a long run.
AppCore& recycledCore(int renewEvery);

// A network whose every request is answered by `respond` (status 0: the connection is refused),
// without a socket. The answer arrives from the event loop, as a real one does: head, body, end.
class FakeNetwork : public QNetworkAccessManager {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
    };
    using Respond = std::function<Answer(const QNetworkRequest& request, const QByteArray& method)>;

    explicit FakeNetwork(Respond respond) : respond_(std::move(respond)) {}
    void setRespond(Respond respond) { respond_ = std::move(respond); }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    Respond respond_;
};

// Reads every property of `object` the way a QML binding would, and turns what comes back
// (lists and maps included, one level down) into text, so each getter and each value conversion
// runs.
void readAllProperties(const QObject* object);

template <typename T>
T run(QCoro::Task<T> task) {
    const auto flush = qScopeGuard([] { flushDeferredDeletes(); });
    return QCoro::waitFor(std::move(task));
}

}  // namespace tidelo::fuzz
