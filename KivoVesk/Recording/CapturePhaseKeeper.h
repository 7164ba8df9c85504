#pragma once

#include <QtGui/QImage>

#include <chrono>
#include <deque>

namespace kivo {

// Keeps a recording's captures away from the moment the screen changes. A
// screen that changes once a frame (a video, an animation, a compositor's
// frames) at about the time of the recording's slots is a race at every slot:
// a capture that the server answers just before the change shows the old
// picture again (a repeated picture), one just after shows the new one, and
// the next early one passes a picture over. When the captures of the last
// second show a changing screen with a few repeats among its pictures, the
// captures move half a frame later in their slots (their stamps stay on the
// slots' grid), so that they fall between the screen's changes. A screen that
// changes less often (a static one, or one at half the rate) repeats much
// more and is left alone; a move that does not settle it is tried again
// only after twice as long as the last wait.
class CapturePhaseKeeper {
public:
    using Clock = std::chrono::steady_clock;

    explicit CapturePhaseKeeper(int fps);

    // One capture's picture, whether it began on time (within a quarter frame
    // of where it was placed) and when; true when the captures should move
    // half a frame (the caller moves them). A repeat counts only between two
    // captures on time: one after a late capture says nothing of the phase.
    bool observe(bool repeatsThePictureBefore, bool onTime, Clock::time_point at);

    // How far into its slot a capture is taken now.
    Clock::duration offset() const { return m_offset; }
    long moves() const { return m_moves; }

    // Whether two pictures show the same pixels, by every fourth row (an
    // eighth of the reading; a change that spares those rows goes unseen).
    static bool samePicture(const QImage& a, const QImage& b);

private:
    int m_fps;
    std::deque<bool> m_recent; // the last second's captures: true for a repeat
    int m_recentRepeats = 0;
    Clock::duration m_offset { 0 };
    Clock::duration m_wait;
    Clock::time_point m_movedAt {};
    bool m_moved = false;
    bool m_lastOnTime = false;
    long m_moves = 0;
};

}
