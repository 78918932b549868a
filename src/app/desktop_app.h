#pragma once

namespace tidelo {

// The desktop app's composition root: builds the one AppCore (and with it the one
// UserProvider), the application object and the window, and runs the event loop.
//   tidelo-desktop [--data-dir DIR]               opens the window
//   tidelo-desktop [--data-dir DIR] --self-test   starts on the offscreen platform, renders the
//                                                 first screen, prints the time since process
//                                                 start, exits
// (`tidelo` with the same arguments starts this program.)
int runDesktopApp(int argc, char** argv);

}  // namespace tidelo
