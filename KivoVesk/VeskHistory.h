#pragma once

#include "KivoVesk/VeskDocument.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace kivo {

// Undo and redo of one editor as whole-document snapshots. Layers share their
// bitmaps, so a snapshot costs the lists, never the pixels. At most `limit`
// past states are kept (the current one not counted); past + future never
// exceed `limit` because only record adds a state and it empties the future.
class VeskHistory {
public:
    static constexpr std::size_t limit = 100;

    explicit VeskHistory(VeskDocument document);

    const VeskDocument& current() const { return m_current; }

    // Records a new state after an edit. A document equal to the current one is
    // ignored (a pending redo survives a no-op edit). Drops the oldest past state
    // beyond the limit, and empties the future.
    void record(VeskDocument document);

    // The new current state, or nothing when there is nothing to undo/redo.
    std::optional<VeskDocument> undo();
    std::optional<VeskDocument> redo();

    bool canUndo() const { return !m_past.empty(); }
    bool canRedo() const { return !m_future.empty(); }

    // Oldest first / in the order undone; the last entry is the next undo/redo.
    const std::vector<VeskDocument>& past() const { return m_past; }
    const std::vector<VeskDocument>& future() const { return m_future; }

private:
    VeskDocument m_current;
    std::vector<VeskDocument> m_past;
    std::vector<VeskDocument> m_future;
};

}
