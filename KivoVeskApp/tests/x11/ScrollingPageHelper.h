#pragma once

#include <QtGui/QImage>

namespace kivo::test {

// A tall page whose every row differs, the same in the test and in the helper.
QImage scrollingTestPage();

// The page in a window of another process, at a fixed place on the screen,
// scrolled 40 rows per wheel notch: what a user scrolls in a scrolling capture.
// Prints "ready" when it is on screen.
int runScrollingPage(int argc, char** argv);

inline constexpr int scrollingPageX = 300, scrollingPageY = 200, scrollingPageWidth = 320, scrollingPageHeight = 360;
inline constexpr int scrollingPageStep = 40;

}
