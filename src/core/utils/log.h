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
// The log file grows to about maxBytes; then it becomes "{path}.1" (the older ones move up to
// "{path}.{keep}", the oldest goes) and a new one starts. Several processes may share the file:
// each notices when another one has rotated it. A line longer than kMaxLineChars is cut there.
// An empty path stops writing to a file.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
constexpr int kKeptFiles = 3;
constexpr qsizetype kMaxLineChars = 16 * 1024;
void setFile(const QString& path, qint64 maxBytes = kMaxFileBytes, int keep = kKeptFiles);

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
