#pragma once

#include "KivoVesk/VideoEdit/VideoEditList.h"

#include <functional>
#include <optional>
#include <vector>

namespace kivo {

// Undo, redo and revert over whole edit lists. A continuous gesture between
// beginCoalescing and endCoalescing becomes one undo step.
class VideoEditHistory {
public:
    explicit VideoEditHistory(VideoEditList list);

    const VideoEditList& current() const { return m_current; }
    const VideoEditList& initial() const { return m_initial; }
    bool canUndo() const;
    bool canRedo() const { return !m_future.empty(); }
    bool isModified() const { return !(m_current == m_initial); }

    void apply(const std::function<void(VideoEditList&)>& change);
    void beginCoalescing();
    void endCoalescing();
    void undo();
    void redo();
    void revertToOriginal();

private:
    void closeCoalescing();

    VideoEditList m_current;
    VideoEditList m_initial;
    std::vector<VideoEditList> m_past;
    std::vector<VideoEditList> m_future;
    std::optional<VideoEditList> m_coalescingStart;
};

}
