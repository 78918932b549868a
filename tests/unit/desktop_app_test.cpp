#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window_state.h"
#include "launcher/launch.h"

namespace tidelo {
namespace {

TEST(DesktopApp, OpensTheWindowOnlyWithoutACommand) {
    struct Case {
        std::vector<const char*> args;
        bool window;
    };
    const Case cases[] = {
        {{}, true},
        {{"--data-dir", "/tmp/x"}, true},
        {{"--self-test"}, true},
        {{"--data-dir", "/tmp/x", "--self-test"}, true},
        {{"--background"}, true},
        {{"--help"}, false},
        {{"--version"}, false},
        {{"drink", "250"}, false},
        {{"--data-dir", "/tmp/x", "state"}, false},
        // The value of --data-dir is never taken for a command.
        {{"--data-dir", "drink"}, true},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv{const_cast<char*>("tidelo")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(wantsDesktopApp(int(argv.size()), argv.data()), c.window) << (c.args.empty() ? "" : c.args.back());
    }
}

TEST(DesktopApp, TunesTheWindowsHeapWithoutOverridingThePersonsTunables) {
    struct Case {
        const char* given;
        const char* expected;  // null: the variable is left as it is
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=8388608"},
        {"", "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=8388608"},
        {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=8388608"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0:glibc.malloc.mmap_threshold=8388608"},
        {"glibc.malloc.mmap_threshold=65536:glibc.malloc.hugetlb=2", nullptr},
    };
    for (const auto& c : cases) {
        char buffer[1024];
        const char* result = withDesktopHeapTunables(c.given, buffer);
        if (c.expected)
            EXPECT_STREQ(result, c.expected) << (c.given ? c.given : "(unset)");
        else
            EXPECT_EQ(result, nullptr) << c.given;
    }
    // Too long to add to: left alone rather than cut.
    const std::string longTunables = "glibc.malloc.check=" + std::string(1100, '3');
    char buffer[1024];
    EXPECT_EQ(withDesktopHeapTunables(longTunables.c_str(), buffer), nullptr);
}

TEST(WindowState, KeepsASavedPlaceOnlyWhileItIsOnAScreen) {
    const QRect primary(0, 0, 1280, 1024);
    const QRect second(1280, 0, 1920, 1080);
    const QSize preferred(480, 860);
    const QRect centred(400, 82, 480, 860);

    // A saved place on either screen is kept as it was.
    EXPECT_EQ(WindowState::choose(QRect(100, 50, 500, 700), {primary, second}, primary, preferred), QRect(100, 50, 500, 700));
    EXPECT_EQ(WindowState::choose(QRect(2000, 100, 600, 800), {primary, second}, primary, preferred), QRect(2000, 100, 600, 800));
    // Partly off screen but still reachable: kept.
    EXPECT_EQ(WindowState::choose(QRect(1150, 900, 400, 400), {primary}, primary, preferred), QRect(1150, 900, 400, 400));
    // Nothing saved, or saved on a screen that is gone: the default size, centred on the primary.
    EXPECT_EQ(WindowState::choose(QRect(), {primary}, primary, preferred), centred);
    EXPECT_EQ(WindowState::choose(QRect(2000, 100, 600, 800), {primary}, primary, preferred), centred);
    // Only a sliver left on screen (a title bar's worth is not enough to grab): re-centred.
    EXPECT_EQ(WindowState::choose(QRect(1250, 100, 600, 800), {primary}, primary, preferred), centred);
    // A small screen gets a window that fits.
    const QRect small(0, 0, 1024, 700);
    const QRect fitted = WindowState::choose(QRect(), {small}, small, preferred);
    EXPECT_TRUE(small.contains(fitted));
    EXPECT_EQ(fitted.width(), 480);
    EXPECT_EQ(fitted.center(), small.center());
}

}  // namespace
}  // namespace tidelo
