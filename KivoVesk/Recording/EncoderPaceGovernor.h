#pragma once

#include <deque>

namespace kivo {

// Decides when a recording's encoder must switch to a faster preset: it is
// told, for every frame handed to the encoder, the frame's movie time and how
// many frames were still waiting for the encoder, and answers whether to step
// down now. A burst (the encoder's start, a moment of heavy load) does not
// step: the queue must stay deep for a while. A queue that is rising so fast
// that it will be full before the switch could take effect steps at once, as
// does one that is full (which loses a frame). After a step it waits for the
// faster preset to drain the queue before it judges again. It never steps back
// up: each switch costs a key frame, and a machine that was short of time once
// is likely to be so again in the same recording.
class EncoderPaceGovernor {
public:
    struct Thresholds {
        // Frames waiting at which the encoder counts as falling behind...
        int deep = 4;
        // ...and at or below which it counts as keeping up again.
        int shallow = 1;
        // The queue's limit: a frame that finds this many waiting is lost.
        int limit = 8;
        // How long the queue must stay deep before a step.
        double sustain = 0.5;
        // A deep queue that rose without a fall over this stretch...
        double trendWindow = 0.1;
        // ...and at that pace would be full within this time steps at once:
        // the switch itself (the old encoder's last pictures, the new one's
        // opening and key frame) takes about this long, and frames keep
        // coming meanwhile.
        double overflowLead = 0.1;
        // No judgement in the first moments of a recording (the encoder opening)...
        double startGrace = 1.0;
        // ...nor right after a step.
        double settle = 2.0;
        // Steps available (the faster presets that keep the stream decodable).
        int steps = 1;
    };

    EncoderPaceGovernor() = default;
    explicit EncoderPaceGovernor(Thresholds thresholds);

    // One frame at `seconds` of movie time found `waiting` frames queued.
    // True: step down to the next faster preset now.
    bool observe(double seconds, int waiting);

    int stepsTaken() const { return m_stepsTaken; }

private:
    struct Look {
        double seconds;
        int waiting;
    };
    bool overflowsSoon(double seconds, int waiting) const;

    Thresholds m_thresholds;
    bool m_started = false;
    double m_first = 0;
    // Since when the queue has been deep without coming back to shallow.
    bool m_behind = false;
    double m_behindSince = 0;
    double m_lastStep = 0;
    int m_stepsTaken = 0;
    // The looks of the last trend window, oldest first.
    std::deque<Look> m_recent;
};

}
