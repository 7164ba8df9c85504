#pragma once

#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

// Plays a steady 1 kHz tone (mono, 48 kHz, amplitude 0.5) into a sink of the
// sound server PULSE_SERVER names, on a thread of its own, until it goes (at
// most two minutes). The server holds two seconds of it: a player that runs
// dry makes the server play silence, and with the server's usual quarter of a
// second a busy machine starved this one into holes of its own. It plays from
// the first piece on, and the constructor returns once the two seconds are
// held (at most ten seconds on): filling them on a busy machine took over a
// second, in which a tone that waited to be held played nothing.
class SteadyTone {
public:
    explicit SteadyTone(std::string sink)
    {
        m_thread = std::thread([this, sink = std::move(sink)] {
            pa_sample_spec format { PA_SAMPLE_FLOAT32LE, 48000, 1 };
            const auto held = static_cast<std::uint32_t>(2 * 48000 * sizeof(float));
            pa_buffer_attr attributes { static_cast<std::uint32_t>(-1), held, 480 * sizeof(float), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1) };
            int error = 0;
            pa_simple* stream = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, sink.c_str(), "tone", &format, nullptr, &attributes, &error);
            if (!stream) {
                m_held = true;
                return;
            }
            std::vector<float> piece(480);
            for (long block = 0; m_running && block < 12000; ++block) {
                for (int i = 0; i < 480; ++i)
                    piece[static_cast<std::size_t>(i)]
                        = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * static_cast<double>(block * 480 + i) / 48000.0));
                pa_simple_write(stream, piece.data(), piece.size() * sizeof(float), &error);
                if (block == 200)
                    m_held = true;
            }
            m_held = true;
            pa_simple_free(stream);
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_held && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    std::atomic<bool> m_held { false };
    std::thread m_thread;
};

}
