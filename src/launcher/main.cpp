#include "launcher/launch.h"

// `tidelo`, what a person types and what the desktop entry runs. It links nothing but the C
// library and becomes, in the same process, the program for the job: `tidelo-desktop` (the window)
// without a command, `tidelo-cli` with one. So a command never loads the GUI libraries, and
// opening the window pays nothing for the command line's.
int main(int argc, char** argv) {
    return tidelo::execSibling(tidelo::wantsDesktopApp(argc, argv) ? "tidelo-desktop" : "tidelo-cli", argv);
}
