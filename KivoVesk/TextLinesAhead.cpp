/*
 * Shares out the preparing of text lines between pool helpers and the thread that calls finish().
 * All of them run the same loop over one shared state, drawing indexes from an atomic counter. The
 * destructor calls finish() too, so no helper still reads the document's annotations afterwards.
 */
#include "KivoVesk/TextLinesAhead.h"

#include "KivoVesk/VeskRenderer.h"

#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <atomic>
#include <vector>

namespace kivo {

struct TextLinesAhead::State {
    std::vector<const Annotation*> texts;
    double scale = 1;
    VeskRect region;
    std::atomic<std::size_t> next { 0 };
    QSemaphore helpersDone;

    void work()
    {
        // The atomic increment gives each index to one thread only; a helper that starts late
        // finds the counter past the end and returns.
        for (std::size_t i = next++; i < texts.size(); i = next++) {
            const Annotation& text = *texts[i];
            VeskRenderer::prepareText(text.kind.as<AnnotationKind::Text>()->content, text.style, scale, region);
        }
    }
};

TextLinesAhead::TextLinesAhead(const VeskDocument& document, double scale, const VeskRect& region)
    : m_state(std::make_shared<State>())
{
    m_state->scale = scale;
    m_state->region = region;
    for (const Annotation& annotation : document.annotations) {
        if (annotation.kind.is<AnnotationKind::Text>())
            m_state->texts.push_back(&annotation);
    }
    QThreadPool& pool = *QThreadPool::globalInstance();
    // One pool thread is left out of the count: 5 texts and 4 threads ask for 3 helpers.
    const int helpers = int(std::min<std::size_t>(m_state->texts.size(), std::size_t(std::max(pool.maxThreadCount() - 1, 0))));
    for (int i = 0; i < helpers; ++i) {
        if (!pool.tryStart([state = m_state] {
                state->work();
                state->helpersDone.release();
            }))
            break;
        ++m_started;
    }
}

TextLinesAhead::~TextLinesAhead()
{
    finish();
}

void TextLinesAhead::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_state->work();
    // Waits for exactly as many releases as helpers were started.
    m_state->helpersDone.acquire(m_started);
}

}
