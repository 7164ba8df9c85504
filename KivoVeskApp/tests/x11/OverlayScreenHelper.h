#pragma once

#include <QtGui/QImage>

namespace kivo::test {

// The frozen screen the helper's overlay shows, the same in the test and in
// the helper: every pixel differs from its neighbours in all three colours.
QImage overlayScreenStill(const QSize& size);

// Shows the capture overlay over the whole of its display's default screen,
// frozen on overlayScreenStill, in a process of its own (so on a display the
// test chooses, of any depth). Prints "ready" when the overlay says it is,
// "failed" when the presentation ends in an error; ends after two minutes.
int runOverlayOnScreen(int argc, char** argv);

}
