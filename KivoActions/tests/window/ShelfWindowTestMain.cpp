// Entry point of the shelf's window tests: real windows on the X server of the
// test session (Xvfb with openbox), so drags between processes, focus and the
// window manager's placement go as they do for users.

#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") {
            std::fprintf(stderr, "The shelf window tests need an X display (run them inside scripts/test-session).\n");
            return 1;
        }
        ::testing::GTEST_FLAG(filter) = "-*";
        std::fprintf(stderr, "No X display: the shelf window tests are skipped.\n");
        return RUN_ALL_TESTS();
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
