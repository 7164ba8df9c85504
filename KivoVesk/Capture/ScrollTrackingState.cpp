/*
 * Counts skips in a row and raises the lost flag on the third; an unchanged frame clears only the
 * count.
 */
#include "KivoVesk/Capture/ScrollTrackingState.h"

#include <algorithm>

namespace kivo {

void ScrollTrackingState::observe(ScrollStitcher::Update update)
{
    switch (update) {
    case ScrollStitcher::Update::skipped:
        // Capped at 3, so a long run of skips can neither overflow nor change the state.
        consecutiveMisses = std::min(consecutiveMisses + 1, 3);
        if (consecutiveMisses == 3)
            isLost = true;
        break;
    case ScrollStitcher::Update::unchanged:
        // A still frame says nothing about whether tracking came back.
        consecutiveMisses = 0;
        break;
    case ScrollStitcher::Update::accepted:
    case ScrollStitcher::Update::incompatibleSize:
    case ScrollStitcher::Update::limitReached:
        consecutiveMisses = 0;
        isLost = false;
        break;
    }
}

}
