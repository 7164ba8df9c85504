#pragma once

// Shared by the recording benchmarks: what they record.

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace kivo::recordingbench {

// A full-screen window whose bars move every 1/60 s, so every frame differs.
class RecordingBenchAnimation {
public:
    RecordingBenchAnimation()
    {
        m_xcb = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data;
        m_window = xcb_generate_id(m_xcb);
        const std::uint32_t values[] = { screen->black_pixel, 1 };
        xcb_create_window(m_xcb, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1920, 1080, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_xcb, m_window);
        for (int i = 0; i < 3; ++i) {
            m_gc[i] = xcb_generate_id(m_xcb);
            const std::uint32_t colour[] = { 0xff0000u >> (8 * i) };
            xcb_create_gc(m_xcb, m_gc[i], m_window, XCB_GC_FOREGROUND, colour);
        }
        m_thread = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            for (int frame = 0; m_running; ++frame) {
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(next);
                for (int bar = 0; bar < 24; ++bar) {
                    xcb_rectangle_t r { static_cast<std::int16_t>(bar * 80), static_cast<std::int16_t>((frame * 7 + bar * 45) % 1080), 80, 120 };
                    xcb_poly_fill_rectangle(m_xcb, m_window, m_gc[(bar + frame) % 3], 1, &r);
                }
                xcb_flush(m_xcb);
            }
        });
    }
    ~RecordingBenchAnimation()
    {
        m_running = false;
        m_thread.join();
        xcb_disconnect(m_xcb);
    }

private:
    xcb_connection_t* m_xcb;
    xcb_window_t m_window;
    xcb_gcontext_t m_gc[3];
    std::atomic<bool> m_running { true };
    std::thread m_thread;
};

}
