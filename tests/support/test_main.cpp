#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>

// One QCoreApplication for every test, so coroutines, timers and sockets have an event loop.
int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
