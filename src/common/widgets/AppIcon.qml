import QtQuick
import QtQuick.Shapes

// A small filled icon from the app's own set, drawn as a vector path on a 24 × 24 grid so it
// takes any colour and stays sharp at any scale. Add an icon by adding its path to `paths`.
Item {
    id: icon

    property string name
    property color color: AppColors.textPrimary
    property real size: 24

    readonly property var paths: ({
        "home": "M12 3.2 L2.8 11.4 L4.1 12.9 L5 12.1 V20.5 H10 V15 H14 V20.5 H19 V12.1 L19.9 12.9 L21.2 11.4 Z",
        "calendar": "M7 2 H9 V4 H15 V2 H17 V4 H19 A2 2 0 0 1 21 6 V20 A2 2 0 0 1 19 22 H5 A2 2 0 0 1 3 20 V6 A2 2 0 0 1 5 4 H7 Z"
                    + " M5 9.5 V20 H19 V9.5 Z M7 12 H11 V16 H7 Z",
        "robot": "M11 2 H13 V5 H17 A3 3 0 0 1 20 8 V17 A3 3 0 0 1 17 20 H7 A3 3 0 0 1 4 17 V8 A3 3 0 0 1 7 5 H11 Z"
                 + " M9 10 A1.6 1.6 0 1 0 9 13.2 A1.6 1.6 0 1 0 9 10 Z M15 10 A1.6 1.6 0 1 0 15 13.2 A1.6 1.6 0 1 0 15 10 Z"
                 + " M8.5 15.5 H15.5 V17 H8.5 Z M1 10 H3 V15 H1 Z M21 10 H23 V15 H21 Z",
        "heart": "M12 21.2 L10.6 19.9 C5.4 15.2 2 12.1 2 8.3 C2 5.2 4.4 2.8 7.5 2.8 C9.2 2.8 10.9 3.6 12 4.9"
                 + " C13.1 3.6 14.8 2.8 16.5 2.8 C19.6 2.8 22 5.2 22 8.3 C22 12.1 18.6 15.2 13.4 19.9 Z",
        "settings": "M9.69 4.55 L10.31 2.14 L13.69 2.14 L14.31 4.55 L15.64 5.10 L17.77 3.83 L20.17 6.23 L18.90 8.36"
                    + " L19.45 9.69 L21.86 10.31 L21.86 13.69 L19.45 14.31 L18.90 15.64 L20.17 17.77 L17.77 20.17"
                    + " L15.64 18.90 L14.31 19.45 L13.69 21.86 L10.31 21.86 L9.69 19.45 L8.36 18.90 L6.23 20.17"
                    + " L3.83 17.77 L5.10 15.64 L4.55 14.31 L2.14 13.69 L2.14 10.31 L4.55 9.69 L5.10 8.36 L3.83 6.23"
                    + " L6.23 3.83 L8.36 5.10 Z M12 8.6 A3.4 3.4 0 1 0 12 15.4 A3.4 3.4 0 1 0 12 8.6 Z",
        "back": "M20 11 H7.8 L13.4 5.4 L12 4 L4 12 L12 20 L13.4 18.6 L7.8 13 H20 Z",
        "clock": "M12 2 A10 10 0 1 0 12 22 A10 10 0 1 0 12 2 Z M12 4 A8 8 0 1 1 12 20 A8 8 0 1 1 12 4 Z"
                 + " M11 7 H12.6 V12.1 L16.4 14.3 L15.6 15.7 L11 13 Z",
        "bell": "M12 22 A2 2 0 0 0 14 20 H10 A2 2 0 0 0 12 22 Z M18 16 V11 C18 7.9 16.4 5.4 13.5 4.7 V4"
                + " A1.5 1.5 0 0 0 10.5 4 V4.7 C7.6 5.4 6 7.9 6 11 V16 L4 18 V19 H20 V18 Z",
        "bell_ring": "M12 22 A2 2 0 0 0 14 20 H10 A2 2 0 0 0 12 22 Z M18 16 V11 C18 7.9 16.4 5.4 13.5 4.7 V4"
                     + " A1.5 1.5 0 0 0 10.5 4 V4.7 C7.6 5.4 6 7.9 6 11 V16 L4 18 V19 H20 V18 Z"
                     + " M5.6 3.6 L4.2 2.2 C2.4 3.9 1.2 6.3 1 9 H3 C3.2 6.8 4.1 4.9 5.6 3.6 Z"
                     + " M21 9 H23 C22.8 6.3 21.6 3.9 19.8 2.2 L18.4 3.6 C19.9 4.9 20.8 6.8 21 9 Z",
        "download": "M11 3 H13 V13.2 L16.6 9.6 L18 11 L12 17 L6 11 L7.4 9.6 L11 13.2 Z M4 19 H20 V21 H4 Z",
        "upload": "M11 17 H13 V6.8 L16.6 10.4 L18 9 L12 3 L6 9 L7.4 10.4 L11 6.8 Z M4 19 H20 V21 H4 Z",
        "folder": "M10 4 H4 C2.9 4 2 4.9 2 6 V18 C2 19.1 2.9 20 4 20 H20 C21.1 20 22 19.1 22 18 V8"
                  + " C22 6.9 21.1 6 20 6 H12 Z",
        "delete": "M6 19 C6 20.1 6.9 21 8 21 H16 C17.1 21 18 20.1 18 19 V7 H6 Z M19 4 H15.5 L14.5 3 H9.5 L8.5 4 H5 V6 H19 Z",
        "send": "M2.01 21 L23 12 L2.01 3 L2 10 L17 12 L2 14 Z",
        "star": "M12 17.27 L18.18 21 L16.54 13.97 L22 9.24 L14.81 8.63 L12 2 L9.19 8.63 L2 9.24 L7.46 13.97 L5.82 21 Z",
        // Filled circles with the mark cut out, for the toast kinds.
        "check_circle": "M12 2 A10 10 0 1 0 12 22 A10 10 0 1 0 12 2 Z"
                        + " M10.2 16.4 L5.9 12.1 L7.3 10.7 L10.2 13.6 L16.7 7.1 L18.1 8.5 Z",
        "error": "M12 2 A10 10 0 1 0 12 22 A10 10 0 1 0 12 2 Z M10.9 6.5 H13.1 V13.5 H10.9 Z M10.9 15.3 H13.1 V17.5 H10.9 Z",
        "info": "M12 2 A10 10 0 1 0 12 22 A10 10 0 1 0 12 2 Z M10.9 10.5 H13.1 V17.5 H10.9 Z M10.9 6.5 H13.1 V8.7 H10.9 Z",
        "tune": "M3 17 V19 H9 V17 Z M3 5 V7 H13 V5 Z M13 21 V19 H21 V17 H13 V15 H11 V21 Z M7 9 V11 H3 V13 H7 V15 H9 V9 Z"
                + " M21 13 V11 H11 V13 Z M15 9 H17 V7 H21 V5 H17 V3 H15 Z",
        "expand_more": "M16.59 8.59 L12 13.17 L7.41 8.59 L6 10 L12 16 L18 10 Z",
        "expand_less": "M12 8 L6 14 L7.41 15.41 L12 10.83 L16.59 15.41 L18 14 Z",
        "location": "M12 2 C8.13 2 5 5.13 5 9 C5 14.25 12 22 12 22 C12 22 19 14.25 19 9 C19 5.13 15.87 2 12 2 Z"
                    + " M12 6.5 A2.5 2.5 0 1 0 12 11.5 A2.5 2.5 0 1 0 12 6.5 Z",
        "location_off": "M12 2 C10.2 2 8.6 2.7 7.3 3.8 L17.9 14.4 C18.6 12.5 19 10.6 19 9 C19 5.13 15.87 2 12 2 Z"
                        + " M3.3 2.9 L1.9 4.3 L5.3 7.7 C5.1 8.1 5 8.6 5 9 C5 14.25 12 22 12 22 C12 22 13.7 20.1 15.4 17.8"
                        + " L19.7 22.1 L21.1 20.7 Z",
        "edit": "M3 17.25 V21 H6.75 L17.81 9.94 L14.06 6.19 Z M20.71 7.04 A1 1 0 0 0 20.71 5.63"
                + " L18.37 3.29 A1 1 0 0 0 16.96 3.29 L15.13 5.12 L18.88 8.87 Z",
        "search": "M15.5 14 H14.71 L14.43 13.73 A6.47 6.47 0 0 0 16 9.5 A6.5 6.5 0 1 0 9.5 16 A6.47 6.47 0 0 0 13.73 14.43"
                  + " L14 14.71 V15.5 L19 20.49 L20.49 19 Z M9.5 14 A4.5 4.5 0 1 1 9.5 5 A4.5 4.5 0 1 1 9.5 14 Z",
        "refresh": "M17.65 6.35 A7.95 7.95 0 0 0 12 4 A8 8 0 1 0 19.73 14 H17.65 A6 6 0 1 1 12 6"
                   + " C13.66 6 15.14 6.69 16.22 7.78 L13 11 H20 V4 Z",
        "check": "M9 16.17 L4.83 12 L3.41 13.41 L9 19 L21 7 L19.59 5.59 Z",
        "arrow_forward": "M12 4 L10.59 5.41 L16.17 11 H4 V13 H16.17 L10.59 18.59 L12 20 L20 12 Z",
        "plus": "M19 13 H13 V19 H11 V13 H5 V11 H11 V5 H13 V11 H19 Z",
        "trophy": "M19 5 H17 V3 H7 V5 H5 C3.9 5 3 5.9 3 7 V8 C3 10.55 4.92 12.63 7.39 12.94 C8.02 14.44 9.37 15.57 11 15.9"
                  + " V19 H7 V21 H17 V19 H13 V15.9 C14.63 15.57 15.98 14.44 16.61 12.94 C19.08 12.63 21 10.55 21 8"
                  + " V7 C21 5.9 20.1 5 19 5 Z M5 8 V7 H7 V10.82 C5.84 10.4 5 9.3 5 8 Z M19 8 C19 9.3 18.16 10.4 17 10.82"
                  + " V7 H19 Z",
        "chevron_right": "M8.59 16.59 L13.17 12 L8.59 7.41 L10 6 L16 12 L10 18 Z",
        "warning_outline": "M12 5.99 L19.53 19 H4.47 Z M12 2 L1 21 H23 Z M13 16 H11 V18 H13 Z M13 10 H11 V14 H13 Z"
    })

    implicitWidth: size
    implicitHeight: size
    // Smooth edges under OpenGL; the software renderer antialiases on its own. Only while shown: a
    // hidden page's layers are not drawn, and the picture of the page behind an open sheet (taken
    // of the hidden page) would show the icons as gaps.
    layer.enabled: icon.visible
    layer.samples: 4
    layer.smooth: true

    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft

        ShapePath {
            fillColor: icon.color
            strokeWidth: -1
            fillRule: ShapePath.OddEvenFill
            PathSvg { path: icon.paths[icon.name] || "" }
        }
    }
}
