#pragma once

namespace tidelo {

// True when the arguments ask for the window (no command, or only window options such as
// --data-dir DIR and --self-test) rather than a command-line command.
bool wantsDesktopApp(int argc, char** argv);

// The desktop app's composition root: builds the one AppCore (and with it the one
// UserProvider), the application object and the window, and runs the event loop.
//   tidelo [--data-dir DIR]               opens the window
//   tidelo [--data-dir DIR] --self-test   starts on the offscreen platform, renders the first
//                                         screen, prints the time since process start, exits
int runDesktopApp(int argc, char** argv);

}  // namespace tidelo
