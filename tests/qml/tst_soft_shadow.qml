import QtQuick
import QtTest
import Tidelo.Paint
import TideloTest

// The shadow is checked on its rendered pixels, on white: dark just outside the box's edge and
// fading outwards, gone half the blur out, rounder (lighter) at the corners than along an edge,
// and nothing under the middle of the box.
TestCase {
    id: test
    name: "SoftShadow"
    when: windowShown
    width: 200
    height: 200

    Component {
        id: sceneComponent
        Rectangle {
            width: 200
            height: 200
            color: "white"
            property alias shadow: shadow
            SoftShadow {
                id: shadow
                x: 50
                y: 50
                width: 100
                height: 60
                blur: 20
                radius: 10
                color: "#80000000"
            }
        }
    }

    function render(properties) {
        const scene = createTemporaryObject(sceneComponent, test);
        verify(scene);
        for (const name in properties)
            scene.shadow[name] = properties[name];
        let image = null;
        verify(scene.grabToImage(result => image = QmlTest.keep(result)));
        tryVerify(() => image !== null);
        return image;
    }

    function test_fades_out_around_the_box() {
        const image = render({});
        // Along the top edge, going out: darker near the box, white half the blur (10) out.
        const at = y => image.pixel(100, y).r;
        verify(at(49) < at(46), "fades: " + at(49) + " then " + at(46));
        verify(at(46) < at(42), "fades: " + at(46) + " then " + at(42));
        verify(at(49) < 0.85, "dark at the edge: " + at(49));
        verify(at(38) > 0.99, "gone past the blur: " + at(38));
        // The same on the other sides.
        verify(image.pixel(100, 111).r < 0.9);
        verify(image.pixel(48, 80).r < 0.9);
        verify(image.pixel(151, 80).r < 0.9);
        // The corner is rounded: lighter on the diagonal than along the edge at the same depth.
        verify(image.pixel(47, 47).r > image.pixel(100, 47).r);
        // Nothing in the middle, under the box.
        compare(image.pixel(100, 80).r, 1);
        verify(image.pixel(100, 80).r === image.pixel(5, 5).r);
    }

    function test_draws_nothing_data() {
        return [
            { tag: "transparent colour", properties: { color: "transparent" } },
            { tag: "no width", properties: { width: 0 } },
            { tag: "no height", properties: { height: 0 } }
        ];
    }
    function test_draws_nothing(data) {
        const image = render(data.properties);
        for (const [x, y] of [[100, 49], [48, 80], [47, 47], [100, 111]])
            verify(image.pixel(x, y).r > 0.99, "nothing at " + x + "," + y + ": " + image.pixel(x, y));
    }

    function test_without_blur_the_edge_is_sharp() {
        const image = render({ blur: 0 });
        verify(image.pixel(100, 47).r > 0.99, "nothing outside: " + image.pixel(100, 47));
        verify(image.pixel(100, 51).r < 0.6, "the box's own edge: " + image.pixel(100, 51));
    }
}
