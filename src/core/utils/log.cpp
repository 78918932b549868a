/*
 * Sends debug lines to stderr, a file and the registered sinks, in that order, from one
 * process-wide state built on first use. Capture is a sink tied to an object's lifetime: it
 * registers in its constructor and collects the raw text, without the timestamp the file gets.
 */
#include "utils/log.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <map>
#include <memory>

namespace tidelo::log {

namespace {

struct State {
    std::map<int, Sink> sinks;
    int nextId = 1;
    std::unique_ptr<QFile> file;
    // Read once, when the state is first used; later changes to the variable have no effect.
    bool toStderr = qEnvironmentVariable("TIDELO_LOG") == QLatin1String("stderr");
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void line(const QString& text) {
    State& s = state();
    if (s.toStderr) std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    if (s.file) {
        const QString stamped = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' + text + u'\n';
        s.file->write(stamped.toUtf8());
        s.file->flush();
    }
    // A sink must not remove itself here: the loop still stands on its map entry.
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

void setFile(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    // A failed open keeps the file set before.
    if (file->open(QIODevice::Append | QIODevice::Text)) state().file = std::move(file);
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
