#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace kivo {

// All progress reports of one job pass through here, so the job's progress
// never goes back however its operation reports. The job's progress function
// is never called under the lock: the reporter that moves the value forward
// delivers it afterwards, and reports that arrive meanwhile (from other
// threads, or from inside the job's own progress function) are delivered by
// that same reporter in turn, newest first wins. So deliveries are one at a
// time, in rising order, and a progress function may ask the runner anything.
class MonotonicJobProgress {
public:
    using Sink = std::function<void(double)>;

    explicit MonotonicJobProgress(Sink sink) : m_sink(std::move(sink)) { }

    // Maps the operation's fraction of request i of n onto (fraction + i) / n.
    void report(double fraction, int index, int count);
    // A job-level value (0 at the start, (i + 1) / n after a request, 1 at the end).
    void reportValue(double value);

private:
    Sink m_sink;
    std::mutex m_mutex;
    double m_last = -1.0;      // highest value accepted
    double m_delivered = -1.0; // highest value handed to the sink
    bool m_delivering = false;
};

}
