/*
 * Turns tap times into a countdown, measuring each gap from the previous tap rather than the
 * series' first.
 */
#include "features/home/logo_tap_counter.h"

namespace tidelo::home {

int LogoTapCounter::tap(qint64 nowMs) {
    if (!lastTapMs_ || nowMs - *lastTapMs_ > kMaxGapMs)
        count_ = 1;
    else
        ++count_;
    lastTapMs_ = nowMs;
    if (count_ >= kTapsToOpen) {
        count_ = 0;
        return 0;
    }
    return kTapsToOpen - count_;
}

}  // namespace tidelo::home
