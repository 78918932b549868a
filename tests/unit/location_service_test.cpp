/*
 * Runs LocationService against scripted position sources and checks that a request ends in a
 * place, either the fix the source reports or the default one in Beijing. Harness wraps a factory
 * that builds and configures a new fake for each request, while the shared stats keep what the
 * fake was asked after the service has deleted it. The cases cover sources that are off, refused,
 * failing, silent or absent. The last test also uses the machine's own source, so there it accepts
 * either outcome.
 */
#include "services/location_service.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "support/coro.h"
#include "support/fake_position_source.h"

using namespace tidelo;
using tidelo::test::FakePositionSource;

namespace {

const Location kBeijing{.isDefault = true, .lat = 39.9042, .lon = 116.4074};

// A service whose every request gets a fresh fake, configured by `setUp`; what was asked of the
// sources is kept here (the service deletes each source when done with it).
struct Harness {
    std::shared_ptr<FakePositionSource::Stats> stats = std::make_shared<FakePositionSource::Stats>();
    int made = 0;

    // The factory inside the returned service captures `this`, so the Harness must outlive the
    // service; the tests declare the harness first, which destroys it last. `answer` and `setUp`
    // are captured by copy.
    LocationService service(FakePositionSource::Answer answer,
                            std::function<void(FakePositionSource&)> setUp = {},
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return LocationService(
            [this, answer, setUp]() -> QGeoPositionInfoSource* {
                ++made;
                auto* source = new FakePositionSource(answer);
                source->stats = stats;
                // Runs before the service gets the source, so a changed `methods` or
                // `initialError` is already in place when the service first looks at it.
                if (setUp) setUp(*source);
                return source;
            },
            limit);
    }
};

}  // namespace

TEST(LocationService, ReturnsARealFixAskedForWithTheTenSecondLimit) {
    Harness h;
    auto service = h.service(FakePositionSource::Answer::Fix);
    const Location where = test::await(service.getCurrentLocation());
    EXPECT_EQ(where, (Location{.isDefault = false, .lat = 31.2304, .lon = 121.4737}));
    EXPECT_EQ(h.made, 1);
    EXPECT_EQ(h.stats->requests, 1);
    EXPECT_EQ(h.stats->lastTimeout, 10000);
}

TEST(LocationService, FallsBackToTheDefaultPlaceWheneverThereIsNoFix) {
    struct Case {
        const char* name;
        FakePositionSource::Answer answer;
        std::function<void(FakePositionSource&)> setUp;
    };
    // The cases with Answer::Fix would deliver a position if the service simply asked and believed
    // the reply, so getting the default place shows that it checks the source's state and the
    // coordinate's validity.
    const std::vector<Case> cases = {
        {"service switched off", FakePositionSource::Answer::Fix,
         [](FakePositionSource& s) { s.methods = QGeoPositionInfoSource::NoPositioningMethods; }},
        {"refused for good before asking", FakePositionSource::Answer::Fix,
         [](FakePositionSource& s) { s.initialError = QGeoPositionInfoSource::AccessError; }},
        {"permission denied when asked", FakePositionSource::Answer::Error,
         [](FakePositionSource& s) { s.failure = QGeoPositionInfoSource::AccessError; }},
        {"platform time-out", FakePositionSource::Answer::Error,
         [](FakePositionSource& s) { s.failure = QGeoPositionInfoSource::UpdateTimeoutError; }},
        {"service closed", FakePositionSource::Answer::Error,
         [](FakePositionSource& s) { s.failure = QGeoPositionInfoSource::ClosedError; }},
        {"invalid coordinate", FakePositionSource::Answer::Fix,
         [](FakePositionSource& s) { s.fix = QGeoCoordinate(); }},
    };
    for (const auto& c : cases) {
        Harness h;
        auto service = h.service(c.answer, c.setUp);
        EXPECT_EQ(test::await(service.getCurrentLocation()), kBeijing) << c.name;
    }
}

TEST(LocationService, AsksOnlyWhenThePlatformMightAnswer) {
    // The returned place cannot show whether the source was asked, since a refused request ends in
    // the same default. The request counter can, and must stay at 0.
    Harness off;
    auto offService =
        off.service(FakePositionSource::Answer::Fix, [](FakePositionSource& s) { s.methods = {}; });
    test::await(offService.getCurrentLocation());
    EXPECT_EQ(off.stats->requests, 0);

    Harness refused;
    auto refusedService = refused.service(FakePositionSource::Answer::Fix, [](FakePositionSource& s) {
        s.initialError = QGeoPositionInfoSource::AccessError;
    });
    test::await(refusedService.getCurrentLocation());
    EXPECT_EQ(refused.stats->requests, 0);
}

TEST(LocationService, GivesUpOnASilentPlatformAtTheTimeLimit) {
    Harness h;
    auto service = h.service(FakePositionSource::Answer::Silence, {}, std::chrono::milliseconds(80));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(test::await(service.getCurrentLocation(), std::chrono::seconds(5)), kBeijing);
    // The lower bound shows that the service really waited; it sits 10 ms under the 80 ms limit to
    // leave room for a timer that fires slightly early.
    EXPECT_GE(timer.elapsed(), 70);
    EXPECT_EQ(h.stats->lastTimeout, 80);  // the platform is told the same limit
}

TEST(LocationService, NoPositionSourceGivesTheDefaultPlace) {
    LocationService none([]() -> QGeoPositionInfoSource* { return nullptr; }, std::chrono::seconds(10));
    EXPECT_EQ(test::await(none.getCurrentLocation()), kBeijing);
    // The platform's own source on this machine: whatever it has (nothing, or a location daemon
    // that is not running), the answer is a place and never a failure.
    LocationService platform;
    const Location where = test::await(platform.getCurrentLocation(), std::chrono::seconds(20));
    // A machine with working positioning may return a real fix, which cannot be predicted, so the
    // value is compared only for the fallback.
    if (where.isDefault) {
        EXPECT_EQ(where, kBeijing);
    }
}
