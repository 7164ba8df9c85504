#pragma once

#include "KivoVesk/VideoEdit/VideoEditList.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

// Undo, redo and revert over whole edit lists. A continuous gesture between
// beginCoalescing and endCoalescing becomes one undo step.
//
// One step may be marked clean (its list was delivered, as a file or a copy):
// undoing away from it and redoing back to it is clean again; an edit that
// drops it from the redo steps leaves no step clean.
class VideoEditHistory {
public:
    explicit VideoEditHistory(VideoEditList list);

    const VideoEditList& current() const { return m_current; }
    const VideoEditList& initial() const { return m_initial; }
    bool canUndo() const;
    bool canRedo() const { return !m_future.empty(); }
    bool isModified() const { return !(m_current == m_initial); }
    void markClean() { m_cleanStep = step(); }
    bool isClean() const { return m_cleanStep == step(); }

    void apply(const std::function<void(VideoEditList&)>& change);
    void beginCoalescing();
    void endCoalescing();
    void undo();
    void redo();
    void revertToOriginal();

private:
    void closeCoalescing();
    // The current list's place among the steps: how many lie below it, an
    // open gesture that changed the list counting as one.
    std::size_t step() const;
    // Before a new step: a clean step above the current one is dropped with the redo steps.
    void dropRedoSteps();

    VideoEditList m_current;
    VideoEditList m_initial;
    std::vector<VideoEditList> m_past;
    std::vector<VideoEditList> m_future;
    std::optional<VideoEditList> m_coalescingStart;
    std::optional<std::size_t> m_cleanStep;
};

}
