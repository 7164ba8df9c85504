#include "KivoVeskApp/Editor/VeskColourEdit.h"

#include "KivoVeskApp/EditorModel/VeskEditorModel.h"

namespace kivo {

VeskColourEdit::VeskColourEdit(VeskEditorModel& model, Clock& clock, Clock::Duration delay)
    : m_model(&model)
    , m_clock(&clock)
    , m_delay(delay)
{
}

// Dropping the handle cancels the scheduled commit: a colour still pending
// stays in the model's open preview, which the palette flushes before it goes.
VeskColourEdit::~VeskColourEdit() = default;

bool VeskColourEdit::commitScheduled() const
{
    return m_debounce && m_debounce->isActive();
}

void VeskColourEdit::edit(const VeskColor& colour)
{
    if (m_debounce)
        m_debounce->cancel();
    m_pending = colour;
    m_model->applyStyleChange(VeskStyleChange::color(colour), false);
    m_debounce = std::make_unique<TimerHandle>(m_clock->schedule(m_delay, [this] {
        // The handle is being consumed by its own firing; forget it before
        // the flush so that flush does not cancel a finished timer.
        m_debounce.reset();
        flush();
    }));
}

void VeskColourEdit::flush()
{
    if (m_debounce) {
        m_debounce->cancel();
        m_debounce.reset();
    }
    if (!m_pending)
        return;
    const VeskColor colour = *m_pending;
    m_pending.reset();
    m_model->applyStyleChange(VeskStyleChange::color(colour), true);
}

}
