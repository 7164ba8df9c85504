#pragma once

#include "KivoVesk/VeskColor.h"
#include "Platform/Clock.h"

#include <chrono>
#include <memory>
#include <optional>

namespace kivo {

class VeskEditorModel;

// Turns the colour picker's stream of changes into live previews and one
// committed style change: every colour shows at once, and one undo step is
// recorded when the stream pauses for `delay`, or at once on flush.
// Main thread only.
class VeskColourEdit {
public:
    static constexpr std::chrono::milliseconds defaultDelay { 300 };

    VeskColourEdit(VeskEditorModel& model, Clock& clock, Clock::Duration delay = defaultDelay);
    ~VeskColourEdit();
    VeskColourEdit(const VeskColourEdit&) = delete;
    VeskColourEdit& operator=(const VeskColourEdit&) = delete;

    void edit(const VeskColor& colour);
    void flush();

    const std::optional<VeskColor>& pending() const { return m_pending; }
    bool commitScheduled() const;

private:
    VeskEditorModel* m_model;
    Clock* m_clock;
    Clock::Duration m_delay;
    std::optional<VeskColor> m_pending;
    std::unique_ptr<TimerHandle> m_debounce;
};

}
