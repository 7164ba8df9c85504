#pragma once

#include <QtCore/Qt>

#include <optional>

namespace kivo {

// What a key press means in the review window. The desktop's Ctrl stands for
// the design's Command, Alt for Option and the Super (Meta) key for Control.
enum class RecordingReviewKeyCommand {
    copy, save, saveAs, undo, redo, close,
    togglePlayback, deleteSelection, leaveCrop,
    frameBack, frameForward, secondBack, secondForward,
    split, setInPoint, setOutPoint,
};

namespace RecordingReviewKeys {

// What the window is doing, for the keys whose meaning it changes: Escape is
// the review's only while the overlay edits the crop (it leaves it) or while
// the movie is still being read (it closes the window, ending the open).
enum class State { reviewing, cropping, opening };

// The command of a key press, none when the key is not the review's (it then
// goes on to the widgets).
std::optional<RecordingReviewKeyCommand> command(int key, Qt::KeyboardModifiers modifiers, State state);

}

}
