#pragma once

#include <QtGlobal>
#include <optional>

namespace tidelo::home {

// Counts quick taps on the home screen's logo: a tap more than 2 s after the previous one starts
// a new series; the fifth tap of a series opens the debug screen and resets the count.
class LogoTapCounter {
public:
    static constexpr int kTapsToOpen = 5;
    static constexpr qint64 kMaxGapMs = 2000;

    // Counts a tap at `nowMs` and returns the taps still needed (0: open the debug screen now).
    int tap(qint64 nowMs);
    int count() const { return count_; }

private:
    int count_ = 0;
    std::optional<qint64> lastTapMs_;
};

}  // namespace tidelo::home
