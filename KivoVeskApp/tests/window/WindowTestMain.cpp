// Entry point of the editor window tests: real windows on the X server of the
// test session (Xvfb with openbox), so dialogs, modality and focus go through
// a window manager as they do for users.

#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // CTest keeps the listing it takes once a build, so a listing asked for
    // without a display (`ctest -N` in a plain terminal) must still name every
    // case, or the desktop suites vanish until the binary is rebuilt.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") {
            std::fprintf(stderr, "The editor window tests need an X display (run them inside scripts/test-session).\n");
            return 1;
        }
        ::testing::GTEST_FLAG(filter) = "-*";
        std::fprintf(stderr, "No X display: the editor window tests are skipped.\n");
        return RUN_ALL_TESTS();
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
