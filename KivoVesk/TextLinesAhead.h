#pragma once

#include "KivoVesk/VeskDocument.h"
#include "KivoVesk/VeskGeometryTypes.h"

#include <memory>

namespace kivo {

// Makes a document's text lines, as a render at `scale` of `region` would draw
// them, into the shared line store on the shared pool's free threads, while the
// thread that made it draws what lies below the text (layers, mosaics). Outlined
// text is most of a render's work and each text annotation's lines are its own,
// so they are made side by side, each thread taking the next text until none is
// left. Only threads free at once are asked: a busy pool never holds a render up.
//
// The document must outlive it.
class TextLinesAhead {
public:
    TextLinesAhead(const VeskDocument& document, double scale, const VeskRect& region);
    ~TextLinesAhead();
    TextLinesAhead(const TextLinesAhead&) = delete;
    TextLinesAhead& operator=(const TextLinesAhead&) = delete;

    // This thread takes the texts left, then waits for the helpers' last ones:
    // afterwards every line is in the store (unless the store had to drop it).
    void finish();

private:
    struct State;
    std::shared_ptr<State> m_state;
    int m_started = 0;
    bool m_finished = false;
};

}
