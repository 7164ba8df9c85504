#pragma once

#include <chrono>

namespace kivo {

// Where a recording's encoder spent its time, for the log at the recording's
// end and the benchmark: a machine on which the encoder falls behind shows
// whether the encoding thread worked (its own CPU), waited (for the
// encoder's helper threads, or a write) or stood preempted by other work.
struct RecordingEncodeProfile {
    long pictures = 0;
    // Converting, encoding and writing the pictures, wall time...
    double encodeSeconds = 0;
    // ...of which the encoding thread ran on a core for this much.
    double encodeCpuSeconds = 0;
    double longestEncodeSeconds = 0;
    // How often the encoding thread gave its core up to wait (its helper
    // threads, a lock, the disk) and how often other work took it away.
    long waits = 0;
    long preemptions = 0;
    // The muxer's writes of the movie's packets and fragments (inside the above).
    double writeSeconds = 0;
    double longestWriteSeconds = 0;
    // The longest a picture waited for the encoder after it was handed over.
    double longestQueueSeconds = 0;
};

// Measures one stretch of work on the calling thread into a profile: wall
// time, the thread's CPU time and its context switches.
class RecordingEncodeStopwatch {
public:
    RecordingEncodeStopwatch();
    // Adds the stretch since construction to the picture figures of `profile`.
    void addPicture(RecordingEncodeProfile& profile) const;

private:
    std::chrono::steady_clock::time_point m_start;
    double m_cpuStart = 0;
    long m_waitsStart = 0;
    long m_preemptionsStart = 0;
};

}
