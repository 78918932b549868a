#pragma once

#include <QString>
#include <functional>

namespace tidelo::log {

// The app's one debug log: English lines, each prefixed by its component, no levels.
// Lines go to the log file (when set), to stderr when TIDELO_LOG=stderr, and to every sink.
void line(const QString& text);

// Masks a credential for the log: its first 4 and last 4 characters, or "***" when short.
QString maskSecret(const QString& secret);

using Sink = std::function<void(const QString&)>;
int addSink(Sink sink);
void removeSink(int id);
void setFile(const QString& path);

// Keeps a sink for the lifetime of the guard; tests use it to read what was logged.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    const QStringList& lines() const;
    bool contains(const QString& fragment) const;

private:
    int id_;
    QStringList* lines_;
};

}  // namespace tidelo::log
