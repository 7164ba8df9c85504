#pragma once

#include "Platform/Clock.h"
#include "Platform/Generation.h"
#include "Platform/Pasteboard.h"

#include <QtGui/QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace kivo {

class SerialExecutor;

// What was found on the clipboard, before decoding.
struct VeskRecentImagePayload {
    struct Data { std::string bytes; };
    struct File { std::filesystem::path path; };
    std::variant<Data, File> value;
};

// Notices images that the user copies in other applications and hands each new
// one, decoded, with the name of the application it came from, to `receive`.
//
// Polls the clipboard's change count every 0.4 seconds after the previous poll
// finished; reads the type list on the main thread and decodes on a worker,
// within fixed byte and pixel limits. Never imports what the clipboard held when
// watching started, our own copies (AppClipboardWrites), or content marked as
// concealed or transient.
// Main thread only.
class VeskRecentClipboardWatcher {
public:
    using SourceApp = std::function<std::optional<std::string>()>;
    using AccessAllowed = std::function<bool()>;
    // Called once per delivered image; calls `done` when it has finished with it
    // (the next poll waits for that).
    using Receive = std::function<void(const QImage& image, const std::optional<std::string>& sourceApp,
        std::function<void()> done)>;

    static constexpr Clock::Duration pollInterval = std::chrono::milliseconds(400);

    VeskRecentClipboardWatcher(Pasteboard& pasteboard, SourceApp sourceApp, AccessAllowed accessAllowed,
        Receive receive, std::int64_t maximumBytes, std::int64_t maximumPixels, Clock& clock);
    ~VeskRecentClipboardWatcher();

    void start();
    void stop();
    bool isRunning() const { return m_isRunning; }

    // One look at the clipboard; `done` runs when it has finished completely,
    // decoding and delivery included. Normally run by the poll timer.
    void poll(std::function<void()> done = {});

    // Types whose presence makes the whole clipboard content ignored.
    static const std::set<std::string>& markedTypes();

    // The MIME types of images we decode from clipboard data or file names.
    static bool isImageType(const std::string& mimeType);
    static bool hasImageExtension(const std::filesystem::path& path);

    // Off the main thread; every failure gives a null image.
    static QImage decodePayload(const VeskRecentImagePayload& payload, std::int64_t maximumBytes,
        std::int64_t maximumPixels);
    static QImage decodeImage(std::string_view bytes, std::int64_t maximumPixels);

    std::int64_t lastChange() const { return m_lastChange; }
    // The worker that decodes; tests wait on it.
    SerialExecutor& decodeExecutor() { return *m_decoder; }

private:
    std::optional<VeskRecentImagePayload> readImageData(const std::vector<std::string>& types) const;
    std::vector<std::filesystem::path> readFileList() const;
    void scheduleNext();

    Pasteboard& m_pasteboard;
    SourceApp m_sourceApp;
    AccessAllowed m_accessAllowed;
    Receive m_receive;
    std::int64_t m_maximumBytes;
    std::int64_t m_maximumPixels;
    Clock& m_clock;
    std::int64_t m_lastChange = 0;
    TimerHandle m_timer;
    Generation m_generation;
    bool m_isRunning = false;
    std::unique_ptr<SerialExecutor> m_decoder;
    std::shared_ptr<bool> m_alive;
};

}
