#pragma once

#include "KivoVeskApp/CaptureFlow/VeskFeatureTypes.h"
#include "Platform/Pasteboard.h"

#include <QtCore/QTimeZone>
#include <Qt>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMimeData;

namespace kivo {

class Clock;

// One outgoing copy of a rendered recording, for a drag or a clipboard copy.
// This desktop has no file promises: the rendered file is copied once into a
// folder of its own (a fresh UUID) under the private output folder's
// "RecordingTransfers", and the drag or the clipboard offers that copy's
// `text/uri-list` beside its `video/mp4` type. The receiver reads the file
// itself, so what settles the promise is the drop: a drop another
// application accepted reports onAccepted once, with the keys held at the
// drop. The folder stays an hour, for receivers that read late.
// Main thread only, except where said.
class RecordingFilePromise {
public:
    // How a drag ended, as the drag handle saw it.
    struct Drop {
        Qt::DropAction action = Qt::IgnoreAction; // none when refused or cancelled
        Qt::KeyboardModifiers modifiers;         // held at the drop (Alt keeps the window open)
        bool overOwnWindow = false;              // the drop landed on one of our own windows
    };

    static constexpr std::chrono::seconds transferLifetime { 3600 };
    // A clipboard copy carries the movie's bytes only up to this size; a
    // larger one is offered by its file alone (the clipboard holds its
    // content in memory).
    static constexpr std::int64_t maximumClipboardBytes = 64 * 1024 * 1024;
    static constexpr const char* mimeType = "video/mp4";

    // Copies the rendered file into a new transfer folder on the promises'
    // serial queue (a staging name renamed into place) and answers on the main
    // thread. A failed copy leaves no folder behind.
    static void make(const std::filesystem::path& renderedFile, VeskAsync<std::shared_ptr<RecordingFilePromise>> done,
        Clock* clock = nullptr);
    // The same, blocking: for the queue itself and for tests. Throws the file
    // system's error.
    static std::shared_ptr<RecordingFilePromise> makeNow(const std::filesystem::path& renderedFile);

    // "Kivo Vesk Recording yyyy-MM-dd at HH.mm.ss.mp4" for a moment.
    static std::string outgoingFileName(
        std::chrono::system_clock::time_point now, const QTimeZone& zone = QTimeZone::systemTimeZone());

    // `<private output folder>/RecordingTransfers`.
    static std::filesystem::path transferRoot();
    // Removes the transfer folders (UUID-named folders only) last changed more
    // than an hour before `now`; errors are ignored.
    static void pruneTransfers(std::chrono::system_clock::time_point now);
    // Waits for every copy queued so far (tests only).
    static void waitForCopiesForTesting();

    const std::filesystem::path& fileURL() const { return m_fileURL; }
    std::string fileName() const { return m_fileURL.filename().string(); }

    // The clipboard's item: the copy's URI list, the file managers' copied-file
    // list, and the movie's bytes when it is small enough.
    PasteboardItem pasteboardItem() const;
    // The drag's data: the copy's URI list, and `video/mp4` read from the copy
    // only when a receiver asks for it. The caller owns it.
    QMimeData* makeMimeData() const;

    void recordDrop(Drop drop) { m_drop = drop; }
    const std::optional<Drop>& drop() const { return m_drop; }
    // Settles the promise once a drop is recorded: an accepted drop onto
    // another application calls onAccepted with its keys; a refused drop, or
    // one onto our own window, settles without calling anything.
    void evaluate();
    bool completed() const { return m_completed; }

    std::function<void(Qt::KeyboardModifiers)> onAccepted;
    std::function<void(std::exception_ptr)> onFailure;

    RecordingFilePromise(const RecordingFilePromise&) = delete;
    RecordingFilePromise& operator=(const RecordingFilePromise&) = delete;

private:
    explicit RecordingFilePromise(std::filesystem::path fileURL) : m_fileURL(std::move(fileURL)) { }

    std::filesystem::path m_fileURL;
    std::optional<Drop> m_drop;
    bool m_completed = false;
};

}
