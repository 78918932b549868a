#include "utils/log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <map>
#include <memory>

#include "utils/owner_only.h"

namespace tidelo::log {

namespace {

struct State {
    std::map<int, Sink> sinks;
    int nextId = 1;
    std::unique_ptr<QFile> file;
    QString path;
    qint64 maxBytes = kMaxFileBytes;
    int keep = kKeptFiles;
    // Read once, when the state is first used; later changes to the variable have no effect.
    bool toStderr = qEnvironmentVariable("TIDELO_LOG") == QLatin1String("stderr");
};

State& state() {
    static State s;
    return s;
}

void openFile(State& s) {
    auto file = std::make_unique<QFile>(s.path);
    s.file.reset();
    if (!file->open(QIODevice::Append | QIODevice::Text)) return;
    // The log names drinks, notes and the backend's answers: the user's only.
    ownerOnly::restrictFile(s.path);
    s.file = std::move(file);
}

// Called once the file this process writes to has grown past the limit. Another process may have
// rotated it already (this one then still writes to the renamed file): only a file at the path
// that is itself too large is moved away.
void rotate(State& s) {
    s.file.reset();
    if (QFileInfo(s.path).size() >= s.maxBytes) {
        QFile::remove(s.path + QStringLiteral(".%1").arg(s.keep));
        for (int n = s.keep - 1; n >= 1; --n)
            QFile::rename(s.path + QStringLiteral(".%1").arg(n), s.path + QStringLiteral(".%1").arg(n + 1));
        if (s.keep > 0)
            QFile::rename(s.path, s.path + QStringLiteral(".1"));
        else
            QFile::remove(s.path);
    }
    openFile(s);
}

}  // namespace

void line(const QString& text) {
    State& s = state();
    if (s.toStderr) std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    if (s.file) {
        const QString shown = text.size() > kMaxLineChars ? text.left(kMaxLineChars) + QStringLiteral("…") : text;
        const QString stamped = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' + shown + u'\n';
        s.file->write(stamped.toUtf8());
        s.file->flush();
        if (s.file->size() >= s.maxBytes) rotate(s);
    }
    for (const auto& [id, sink] : s.sinks) sink(text);
}

QString maskSecret(const QString& secret) {
    if (secret.size() <= 8) return QStringLiteral("***");
    return secret.left(4) + QStringLiteral("...") + secret.right(4);
}

int addSink(Sink sink) {
    State& s = state();
    const int id = s.nextId++;
    s.sinks.emplace(id, std::move(sink));
    return id;
}

void removeSink(int id) { state().sinks.erase(id); }

void setFile(const QString& path, qint64 maxBytes, int keep) {
    State& s = state();
    s.file.reset();
    s.path = path;
    if (path.isEmpty()) return;
    s.maxBytes = maxBytes;
    s.keep = keep;
    openFile(s);
    if (s.file && s.file->size() >= s.maxBytes) rotate(s);
}

Capture::Capture() : lines_(new QStringList) {
    id_ = addSink([l = lines_](const QString& text) { l->append(text); });
}

Capture::~Capture() {
    // Unregister first, or a later line would append to the freed list.
    removeSink(id_);
    delete lines_;
}

const QStringList& Capture::lines() const { return *lines_; }

bool Capture::contains(const QString& fragment) const {
    for (const auto& l : *lines_)
        if (l.contains(fragment)) return true;
    return false;
}

}  // namespace tidelo::log
