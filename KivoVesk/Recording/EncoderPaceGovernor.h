#pragma once

namespace kivo {

// Decides when a recording's encoder must switch to a faster preset: it is
// told, for every frame handed to the encoder, the frame's movie time and how
// many frames were still waiting for the encoder, and answers whether to step
// down now. A burst (the encoder's start, a moment of heavy load) does not
// step: the queue must stay deep for a while. The queue filling to its limit,
// which loses a frame, steps at once. After a step it waits for the faster
// preset to drain the queue before it judges again. It never steps back up:
// each switch costs a key frame, and a machine that was short of time once is
// likely to be so again in the same recording.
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
    Thresholds m_thresholds;
    bool m_started = false;
    double m_first = 0;
    // Since when the queue has been deep without coming back to shallow.
    bool m_behind = false;
    double m_behindSince = 0;
    double m_lastStep = 0;
    int m_stepsTaken = 0;
};

}
