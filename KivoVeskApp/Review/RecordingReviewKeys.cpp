/*
 * Maps a key press to a review command, keeping no state of its own. Meta is turned away first,
 * Ctrl chords have a table to themselves, and the remaining keys are read plain, with Shift
 * choosing the variant for the arrows. The given state matters to Escape alone.
 */
#include "KivoVeskApp/Review/RecordingReviewKeys.h"

namespace kivo {

namespace RecordingReviewKeys {

std::optional<RecordingReviewKeyCommand> command(int key, Qt::KeyboardModifiers modifiers, State state)
{
    using Command = RecordingReviewKeyCommand;
    if (modifiers & Qt::MetaModifier)
        return std::nullopt;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (modifiers & Qt::ControlModifier) {
        // Alt may be held: it keeps the window open after the output.
        switch (key) {
        case Qt::Key_C:
            return shift ? std::nullopt : std::optional(Command::copy);
        case Qt::Key_S:
            return shift ? Command::saveAs : Command::save;
        case Qt::Key_Z:
            return shift ? Command::redo : Command::undo;
        // A Linux desktop's document windows close on Ctrl+W, as the editor's do.
        case Qt::Key_W:
            return shift ? std::nullopt : std::optional(Command::close);
        default:
            return std::nullopt;
        }
    }
    // Reached only without Ctrl, so Alt+S means nothing while Ctrl+Alt+S above still saves.
    if (modifiers & Qt::AltModifier)
        return std::nullopt;
    switch (key) {
    case Qt::Key_Space:
        return Command::togglePlayback;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return Command::deleteSelection;
    case Qt::Key_Escape:
        if (state == State::opening)
            return Command::close;
        return state == State::cropping ? std::optional(Command::leaveCrop) : std::nullopt;
    case Qt::Key_Left:
        return shift ? Command::secondBack : Command::frameBack;
    case Qt::Key_Right:
        return shift ? Command::secondForward : Command::frameForward;
    case Qt::Key_S:
        return Command::split;
    case Qt::Key_I:
        return Command::setInPoint;
    case Qt::Key_O:
        return Command::setOutPoint;
    default:
        return std::nullopt;
    }
}

}

}
