import QtQuick
import QtTest
import Tidelo
import TideloTest

// The ring is checked on its rendered pixels: the track everywhere, the arc only over its sweep,
// clockwise from 12 o'clock, blue at the start turning green towards a full turn.
TestCase {
    id: test
    name: "ProgressRing"
    when: windowShown
    width: 200
    height: 200

    Component {
        id: ringComponent
        ProgressRing {}
    }

    readonly property color track: "#EFF4FB"

    // Samples on the ring's centre line (radius 52 around (60, 60)), by clock position.
    function sampleAt(image, clockDegrees) {
        const a = (clockDegrees - 90) * Math.PI / 180;
        return image.pixel(Math.round(60 + 52 * Math.cos(a)), Math.round(60 + 52 * Math.sin(a)));
    }
    function isTrack(c) {
        return Math.abs(c.r - track.r) < 0.02 && Math.abs(c.g - track.g) < 0.02 && Math.abs(c.b - track.b) < 0.02;
    }
    // Blue-to-green: the arc's colour has a little red and more green than the track's blue cast.
    function isArc(c) {
        return !isTrack(c) && c.r < 0.35 && c.g > 0.6;
    }

    function render(progress) {
        const ring = createTemporaryObject(ringComponent, test, { progress: progress });
        verify(ring);
        compare(ring.width, 120);
        compare(ring.height, 120);
        let image = null;
        verify(ring.grabToImage(result => image = QmlTest.keep(result)));
        tryVerify(() => image !== null);
        compare(image.width, 120);
        return image;
    }

    function test_draws_only_the_track_without_progress_data() {
        return [
            { tag: "zero", progress: 0 },
            { tag: "negative", progress: -0.4 }
        ];
    }
    function test_draws_only_the_track_without_progress(data) {
        const image = render(data.progress);
        for (let deg = 0; deg < 360; deg += 30)
            verify(isTrack(sampleAt(image, deg)), "track only at " + deg + "°, got " + sampleAt(image, deg));
        // Inside and outside the stroke stay empty.
        verify(image.pixel(60, 30).a < 0.05);
        verify(image.pixel(2, 2).a < 0.05);
    }

    function test_half_progress_runs_clockwise_from_the_top_to_six_oclock() {
        const image = render(0.5);
        for (const deg of [5, 45, 90, 135, 175])
            verify(isArc(sampleAt(image, deg)), "arc at " + deg + "°, got " + sampleAt(image, deg));
        for (const deg of [200, 225, 270, 315, 340])
            verify(isTrack(sampleAt(image, deg)), "track at " + deg + "°, got " + sampleAt(image, deg));
        // Round caps: the stroke ends bulge a little past 12 and 6 o'clock.
        verify(!isTrack(sampleAt(image, 180 + 3)));
        verify(!isTrack(sampleAt(image, 360 - 3)));
        // The sweep gradient: bluer near the start, greener further round.
        const start = sampleAt(image, 10);
        const later = sampleAt(image, 170);
        verify(start.b > later.b + 0.2, "start " + start + " later " + later);
        verify(later.g >= start.g - 0.05);
    }

    function test_progress_above_one_draws_exactly_a_full_circle() {
        const full = render(1.3);
        const exact = render(1.0);
        for (let deg = 0; deg < 360; deg += 15) {
            verify(isArc(sampleAt(full, deg)), "arc at " + deg + "°, got " + sampleAt(full, deg));
            compare(String(sampleAt(full, deg)), String(sampleAt(exact, deg)));
        }
        // Green towards the end of the turn, blue at the start.
        const end = sampleAt(full, 350);
        const start = sampleAt(full, 5);
        verify(end.g > end.b, "end " + end);
        verify(start.b > start.g, "start " + start);
    }

    function test_centre_shows_the_amount_over_ml() {
        const ring = createTemporaryObject(ringComponent, test, { progress: 0 });
        const amount = findChild(ring, "ringAmount");
        compare(amount.text, "0");
        compare(amount.font.family, AppFonts.monoFamily);
        verify(amount.font.bold);
        ring.currentMl = 1250;
        compare(amount.text, "1250");
    }
}
