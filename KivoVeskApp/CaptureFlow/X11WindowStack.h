#pragma once

#include <vector>

namespace kivo {

// Our top-level windows among the X server's as the window manager stacks
// them, for windows that step aside and come back: whether one is on the
// screen, where it lies in the stack, which window lay just above it, and
// putting it back below that one. Windows are X ids; off X11 every answer is
// "none" and nothing is asked. Main thread.
class X11WindowStack {
public:
    // Whether the window, or the frame the window manager keeps it in, is
    // viewable: the client's own unmap is not the end, its frame goes after.
    static bool viewable(unsigned long window);
    // How far up the stack the window's frame lies (0: the bottom); -1 when unknown.
    static int height(unsigned long window);
    // The client window of the viewable managed window just above the
    // window's own, passing over those of `leaving` (our windows that step
    // aside with it) and windows no window manager manages; 0 when none is above.
    static unsigned long windowAbove(unsigned long window, const std::vector<unsigned long>& leaving);
    // Asks the window manager to put the window just below `sibling` (a
    // managed client window), as a pager would (_NET_RESTACK_WINDOW).
    static void restackBelow(unsigned long window, unsigned long sibling);
};

}
