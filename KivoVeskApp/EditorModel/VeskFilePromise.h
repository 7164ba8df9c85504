#pragma once

#include "KivoVesk/VeskDocument.h"

#include <QtCore/QPointer>
#include <QtCore/QByteArray>

#include <chrono>
#include <filesystem>
#include <optional>

namespace kivo {

class VeskEditorModel;

// The file of one drag out of the editor. There are no file promises on
// this desktop: the PNG is rendered once, when the drag starts, into a
// private snapshot folder, and the drag offers its file URL and its bytes.
// When the drag has ended, the drop decides whether it counts as a finished
// output (and may close the editor by the close-after-drag preference).
// The snapshot folder stays an hour, for receivers that read late.
// Main thread only.
class VeskFilePromise {
public:
    struct Drop {
        Qt::DropAction action = Qt::IgnoreAction; // what the receiver did; none when refused or cancelled
        Qt::KeyboardModifiers modifiers;         // held at the drop (Alt keeps the editor open)
        bool overOwnWindow = false;              // the drop landed on one of our own windows
    };

    static constexpr std::chrono::seconds snapshotLifetime { 3600 };

    // Ends the model's pending edits and renders its document. Throws the
    // exporter's or the folder's error; then nothing is left on disk.
    explicit VeskFilePromise(VeskEditorModel& model);

    const std::filesystem::path& fileURL() const { return m_fileURL; }
    // The file's bytes, memory-mapped; empty when the file cannot be read.
    QByteArray pngBytes() const;
    const std::optional<VeskDocument>& snapshot() const { return m_snapshot; }

    void recordDrop(Drop drop) { m_drop = drop; }
    // Settles the drag once: a drop that another application accepted, while
    // the dragged document is still current, completes the output and may
    // close the editor; a refused or cancelled drag, or one onto our own
    // window, changes nothing.
    void evaluateClose();
    bool closeEvaluated() const { return m_closeEvaluated; }

private:
    std::optional<VeskDocument> m_snapshot;
    std::filesystem::path m_fileURL;
    QPointer<VeskEditorModel> m_model;
    std::optional<Drop> m_drop;
    bool m_closeEvaluated = false;
};

}
