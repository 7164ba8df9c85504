// Entry point of the X11 clipboard tests. Started with an owner flag, the
// binary plays another application on the clipboard instead (X11ClipboardOwners.h),
// shows a page to scroll for the scrolling capture (ScrollingPageHelper.h),
// or the capture overlay on a display of the test's (OverlayScreenHelper.h).

#include "OverlayScreenHelper.h"
#include "RecordingApplicationHelper.h"
#include "ScrollingPageHelper.h"
#include "X11ClipboardOwners.h"

#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--own-clipboard-qt" && argc == 4) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return kivo::test::runQtClipboardOwner(argc, argv);
    }
    if (mode == "--own-clipboard-stream" && argc == 6)
        return kivo::test::runStreamingClipboardOwner(argc, argv);
    if (mode == "--recording-app") {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return kivo::test::runRecordingApplication(argc, argv);
    }
    if (mode == "--overlay-on-screen") {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return kivo::test::runOverlayOnScreen(argc, argv);
    }
    if (mode == "--scrolling-page") {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return kivo::test::runScrollingPage(argc, argv);
    }

    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> app;
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        app = std::make_unique<QApplication>(argc, argv);
    }
    return RUN_ALL_TESTS();
}
