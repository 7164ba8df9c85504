#pragma once

#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

// Plays a steady 1 kHz tone (mono, 48 kHz, amplitude 0.5) into a sink of the
// sound server PULSE_SERVER names, on a thread of its own, until it goes (at
// most two minutes).
class SteadyTone {
public:
    explicit SteadyTone(std::string sink)
    {
        m_thread = std::thread([this, sink = std::move(sink)] {
            pa_sample_spec format { PA_SAMPLE_FLOAT32LE, 48000, 1 };
            int error = 0;
            pa_simple* stream = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, sink.c_str(), "tone", &format, nullptr, nullptr, &error);
            if (!stream)
                return;
            std::vector<float> piece(480);
            for (long block = 0; m_running && block < 12000; ++block) {
                for (int i = 0; i < 480; ++i)
                    piece[static_cast<std::size_t>(i)]
                        = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * static_cast<double>(block * 480 + i) / 48000.0));
                pa_simple_write(stream, piece.data(), piece.size() * sizeof(float), &error);
            }
            pa_simple_free(stream);
        });
    }
    ~SteadyTone()
    {
        m_running = false;
        m_thread.join();
    }
    SteadyTone(const SteadyTone&) = delete;
    SteadyTone& operator=(const SteadyTone&) = delete;

private:
    std::atomic<bool> m_running { true };
    std::thread m_thread;
};

}
