#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace kivo {

// A recording stream of the sound server in the shared format (PulseAudioStream.h)
// whose reads wait a bounded time: a server that stops answering (stopped, or
// hung) leaves a read to come back short, where a blocking read held its
// thread, and the stop waiting for it, for as long as the server stayed so.
class PulseAudioCaptureStream {
public:
    // Null when the server cannot be reached or refuses; `serverError` then
    // holds its reason (a PA_ERR_ code). Waits for the server's answer until
    // `deadline`, or until `wanted` says no more (asked every tenth of a
    // second): a server stopped with its socket open takes the connection
    // and never answers, and the library waits half a minute for it.
    static std::unique_ptr<PulseAudioCaptureStream> open(const std::string& device, const char* streamName, std::uint32_t fragmentFrames,
        std::chrono::steady_clock::time_point deadline, const std::function<bool()>& wanted, int* serverError);
    ~PulseAudioCaptureStream();
    PulseAudioCaptureStream(const PulseAudioCaptureStream&) = delete;
    PulseAudioCaptureStream& operator=(const PulseAudioCaptureStream&) = delete;

    // Fills `into` with up to `bytes` of sound, waiting for it until
    // `deadline` at most; the bytes it holds then, or -1 once the stream or
    // its server failed (`serverError` then holds the reason).
    std::ptrdiff_t read(void* into, std::size_t bytes, std::chrono::steady_clock::time_point deadline, int* serverError);

private:
    PulseAudioCaptureStream() = default;
    bool failed() const;
    // Wakes the read waiting on the loop once `deadline` comes.
    void wakeAt(std::chrono::steady_clock::time_point deadline);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_time_event* m_alarm = nullptr;
    // The server's piece being copied out, and how far.
    const std::uint8_t* m_piece = nullptr;
    std::size_t m_pieceLength = 0;
    std::size_t m_pieceTaken = 0;
};

}
