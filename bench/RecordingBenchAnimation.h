#pragma once

// Shared by the recording benchmarks: what they record.

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo::recordingbench {

// A full-screen window whose bars move every 1/60 s, so every frame differs.
// Each frame also shows its own number in a strip of black and white blocks at
// the top left (AnimationCode), and the animation notes when the server had
// drawn each one (a round trip after the drawing): a picture repeated in a
// movie is then told apart as the animation's own (it drew nothing new in
// time, its thread starved on a busy machine) or the recorder's (the screen
// had moved on and the recorder did not look).
class RecordingBenchAnimation {
public:
    static constexpr int blocks = 16;
    static constexpr int blockSize = 16;

    RecordingBenchAnimation()
    {
        m_xcb = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        m_window = xcb_generate_id(m_xcb);
        const std::uint32_t values[] = { screen->black_pixel, 1 };
        xcb_create_window(m_xcb, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1920, 1080, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_xcb, m_window);
        for (int i = 0; i < 5; ++i) {
            m_gc[i] = xcb_generate_id(m_xcb);
            const std::uint32_t colour[] = { i < 3 ? 0xff0000u >> (8 * i) : i == 3 ? 0u : 0xffffffu };
            xcb_create_gc(m_xcb, m_gc[i], m_window, XCB_GC_FOREGROUND, colour);
        }
        m_start = std::chrono::steady_clock::now();
        m_thread = std::thread([this] {
            auto next = m_start;
            for (int frame = 0; m_running; ++frame) {
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(next);
                const auto began = std::chrono::steady_clock::now();
                for (int bar = 0; bar < 24; ++bar) {
                    xcb_rectangle_t r { static_cast<std::int16_t>(bar * 80), static_cast<std::int16_t>((frame * 7 + bar * 45) % 1080), 80, 120 };
                    xcb_poly_fill_rectangle(m_xcb, m_window, m_gc[(bar + frame) % 3], 1, &r);
                }
                drawCode(frame);
                // The round trip returns once the server has drawn all of the above.
                std::free(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
                std::lock_guard lock(m_mutex);
                m_drawnAt.push_back(std::chrono::steady_clock::now());
                m_drawBegan.push_back(began);
            }
        });
    }
    ~RecordingBenchAnimation()
    {
        m_running = false;
        m_thread.join();
        xcb_disconnect(m_xcb);
    }

    // When the server had drawn each frame (by its number), from the start so far.
    std::vector<std::chrono::steady_clock::time_point> drawnAt() const
    {
        std::lock_guard lock(m_mutex);
        return m_drawnAt;
    }
    // When the animation began to draw each frame (woke for it), by its number.
    std::vector<std::chrono::steady_clock::time_point> drawBegan() const
    {
        std::lock_guard lock(m_mutex);
        return m_drawBegan;
    }
    // When each frame was due: the animation sleeps until then and draws.
    std::chrono::steady_clock::time_point dueAt(long frame) const { return m_start + std::chrono::microseconds(16667) * (frame + 1); }
    // The frame periods since the start in which no frame was drawn: the
    // animation's own stalls.
    long periodsWithoutADrawing(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) const
    {
        const auto drawn = drawnAt();
        const auto period = std::chrono::microseconds(16667);
        std::vector<bool> covered(static_cast<std::size_t>((to - from) / period) + 1, false);
        for (const auto& at : drawn)
            if (at >= from && at < to)
                covered[static_cast<std::size_t>((at - from) / period)] = true;
        long missing = 0;
        for (bool c : covered)
            missing += c ? 0 : 1;
        return missing;
    }

private:
    void drawCode(int frame)
    {
        for (int bit = 0; bit < blocks; ++bit) {
            xcb_rectangle_t r { static_cast<std::int16_t>(bit * blockSize), 0, blockSize, blockSize };
            xcb_poly_fill_rectangle(m_xcb, m_window, m_gc[(frame >> bit) & 1 ? 4 : 3], 1, &r);
        }
    }

    xcb_connection_t* m_xcb;
    xcb_window_t m_window;
    xcb_gcontext_t m_gc[5];
    std::chrono::steady_clock::time_point m_start;
    std::atomic<bool> m_running { true };
    mutable std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_drawnAt;
    std::vector<std::chrono::steady_clock::time_point> m_drawBegan;
    std::thread m_thread;
};

}
