#pragma once

#include <functional>

namespace kivo {

// Switches a progress display's two drivers, a clock and pointer tracking, on
// and off as its owner's needs change, and asks the display to refresh. The
// clock runs while either is needed. Used on its owner's thread.
class ProgressActivity {
public:
    using Callback = std::function<void()>;

    ProgressActivity(Callback startClock, Callback stopClock, Callback startPointer, Callback stopPointer, Callback refresh);

    void update(bool clock, bool pointer);
    bool clockActive() const { return m_clockActive; }
    bool pointerActive() const { return m_pointerActive; }

private:
    Callback m_startClock;
    Callback m_stopClock;
    Callback m_startPointer;
    Callback m_stopPointer;
    Callback m_refresh;
    bool m_clockActive = false;
    bool m_pointerActive = false;
};

}
