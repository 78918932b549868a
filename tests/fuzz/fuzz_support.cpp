/*
 * Supplies the surroundings in which a fuzz input runs. ensureApp comes first, because the fake
 * replies are delivered through queued calls and finish only while an event loop runs. A core from
 * recycledCore is shared between inputs and has its preferences emptied on each call, while
 * FakeNetwork answers requests through a function the fuzz program passes in. flushDeferredDeletes
 * then frees objects handed to deleteLater.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QMetaProperty>
#include <QStandardPaths>
#include <QTimeZone>
#include <QVariant>
#include <cstring>

namespace tidelo::fuzz {

void ensureApp() {
    if (QCoreApplication::instance()) return;
    QStandardPaths::setTestModeEnabled(true);
    // QCoreApplication keeps references to argc and argv, so both have to live as long as it does.
    static int argc = 1;
    static char name[] = "tidelo_fuzz";
    static char* argv[] = {name, nullptr};
    // Lives for the whole run; the fuzzer ends the process without returning to us.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    Q_UNUSED(app);
}

void flushDeferredDeletes() {
    // A null receiver means every object with such an event waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QByteArray Input::take(size_t n) {
    // The inner min keeps the subtraction from wrapping around when pos_ is past the end. With
    // size_ 10, pos_ 8 and n 5, count is 2.
    const size_t count = std::min(n, size_ - std::min(pos_, size_));
    QByteArray out(reinterpret_cast<const char*>(data_ + pos_), qsizetype(count));
    pos_ += count;
    return out;
}

std::vector<QByteArray> splitPieces(const QByteArray& bytes, uint32_t seed) {
    std::vector<QByteArray> pieces;
    if (seed == 0) {
        // A peer that sends one byte at a time.
        for (const char c : bytes) pieces.emplace_back(1, c);
        return pieces;
    }
    // The cuts depend on the seed alone, so a failing input splits the same way when replayed.
    uint32_t state = seed * 2654435761u + 1;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        qsizetype length = 0;
        // The two low bits pick the range and the bits from the eighth up pick the length: in case
        // 1, state >> 8 = 21 gives 21 % 8 = 5. The two larger ranges can give 0 as well; pos then
        // stays put and the next round draws again.
        switch (state % 4) {
            case 0:
                length = 1;
                break;
            case 1:
                length = qsizetype(state >> 8) % 8;
                break;  // 0 (an empty piece) to 7
            case 2:
                length = qsizetype(state >> 8) % 64;
                break;
            default:
                length = qsizetype(state >> 8) % 4096;
                break;
        }
        // mid stops at the end of the bytes, so the last piece may be shorter than length.
        pieces.push_back(bytes.mid(pos, length));
        pos += length;
    }
    return pieces;
}

namespace {

// Port 1 on loopback: nothing listens there, so nothing ever leaves the machine.
WeatherService::Origins deadWeatherServices() {
    const QString dead = QStringLiteral("http://127.0.0.1:1");
    return WeatherService::Origins{dead, dead, dead};
}

}  // namespace

// In memory where the system offers it: every input writes to the store, and waiting for the disk
// on each commit would slow the fuzzer down more than anything it runs.
QString scratchTemplate() {
    const QString shm = QStringLiteral("/dev/shm");
    return (QDir(shm).exists() ? shm : QDir::tempPath()) + QStringLiteral("/tidelo_fuzz-XXXXXX");
}

// Members are built in the order the header declares them. The notification recorder takes *clock,
// so clock has to stay declared before it.
ScratchCore::ScratchCore()
    : dir(scratchTemplate()),
      clock(std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 5), QTime(9, 0), QTimeZone("Asia/Shanghai")),
                                        QTimeZone("Asia/Shanghai"))),
      secure(std::make_shared<MemorySecureStore>()),
      notifications(std::make_shared<RecordingNotificationBackend>(*clock)) {
    auto c = clock;
    core = std::make_unique<AppCore>(AppCoreOptions{
        .dataDir = dir.path(),
        .clock = clock,
        .secureStore = secure,
        .logToFile = false,
        .syncRetrySleep = [c](std::chrono::milliseconds delay) -> QCoro::Task<void> {
            // Moves the fake clock instead of waiting, so retry delays cost no real time yet still
            // show in the clock.
            c->advanceMs(delay.count());
            co_return;
        },
        .notificationBackend = notifications,
        .positionSource = [] { return nullptr; },
        .weatherOrigins = deadWeatherServices(),
        .weatherOnProfileLoad = false,
        .syncOnProfileLoad = false,
    });
}

ScratchCore::~ScratchCore() {
    // The core goes while the folder, clock and stores it was given still exist, and its deferred
    // deletions run before the folder is removed.
    core.reset();
    flushDeferredDeletes();
}

AppCore& recycledCore(int renewEvery) {
    static std::unique_ptr<ScratchCore> scratch;
    static int uses = 0;
    // The first call builds a core without counting. With renewEvery 512, the 513th call brings
    // uses to 512 and replaces it. renewEvery must not be 0, as it is a divisor.
    if (!scratch || ++uses % renewEvery == 0) {
        // Ends the old core before the new one is built, so two never overlap. References returned
        // by earlier calls are invalid from here on.
        scratch.reset();
        scratch = std::make_unique<ScratchCore>();
    }
    AppCore& core = *scratch->core;
    core.prefs().clear();
    return core;
}

// ---- the fake network -----------------------------------------------------------------------

namespace {

// A reply ends once, through deliver or abort: whichever comes second finds it finished and
// returns.
class FakeReply final : public QNetworkReply {
public:
    FakeReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, FakeNetwork::Answer answer,
              QObject* parent)
        : QNetworkReply(parent), answer_(std::move(answer)) {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        // Queued so that the caller has the reply and can connect to its signals before any is
        // emitted. With this as context, the call is dropped if the reply is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { deliver(); }, Qt::QueuedConnection);
    }

    void abort() override {
        if (isFinished()) return;
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        setFinished(true);
        emit errorOccurred(OperationCanceledError);
        emit finished();
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return (delivered_ ? answer_.body.size() - read_ : 0) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (!delivered_) return 0;
        const qint64 count = std::min<qint64>(maxSize, answer_.body.size() - read_);
        // -1 tells the reader that the body is over, 0 only that nothing is there at the moment.
        if (count <= 0) return isFinished() ? -1 : 0;
        std::memcpy(data, answer_.body.constData() + read_, size_t(count));
        read_ += count;
        return count;
    }

private:
    void deliver() {
        if (isFinished()) return;
        if (answer_.status == 0) {
            setError(ConnectionRefusedError, QStringLiteral("Connection refused"));
            setFinished(true);
            emit errorOccurred(ConnectionRefusedError);
            emit finished();
            return;
        }
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, answer_.status);
        setRawHeader("Content-Type", "application/json");
        emit metaDataChanged();
        // Set after metaDataChanged, so a slot reacting to the head finds no body bytes yet.
        delivered_ = true;
        if (!answer_.body.isEmpty()) emit readyRead();
        if (isFinished()) return;  // aborted by a reader of the head
        setFinished(true);
        emit finished();
    }

    FakeNetwork::Answer answer_;
    bool delivered_ = false;
    qint64 read_ = 0;
};

}  // namespace

QNetworkReply* FakeNetwork::createRequest(Operation op, const QNetworkRequest& request, QIODevice*) {
    // Only custom operations carry a verb here; for the others respond_ gets an empty method.
    // Without a respond_ function the answer is status 200 with an empty body.
    const QByteArray method = op == CustomOperation
                                  ? request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray()
                                  : QByteArray();
    return new FakeReply(op, request, respond_ ? respond_(request, method) : Answer{}, this);
}

// ---- properties -----------------------------------------------------------------------------

namespace {

void touch(const QVariant& value, int depth) {
    // The property's own value is depth 0, so a list inside a list is still read down to its items
    // at depth 2. Anything deeper is skipped, which bounds the recursion.
    if (depth > 2) return;
    switch (value.typeId()) {
        case QMetaType::QVariantList:
            for (const QVariant& item : value.toList()) touch(item, depth + 1);
            break;
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) touch(it.value(), depth + 1);
            break;
        }
        case QMetaType::QStringList:
            (void)value.toStringList().join(u',');
            break;
        default:
            (void)value.toString();
            break;
    }
}

}  // namespace

void readAllProperties(const QObject* object) {
    if (!object) return;
    const QMetaObject* meta = object->metaObject();
    // Starts after the properties QObject itself declares, such as objectName.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
        touch(meta->property(i).read(object), 0);
}

}  // namespace tidelo::fuzz
