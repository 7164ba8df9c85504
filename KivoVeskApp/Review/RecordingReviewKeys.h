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

// The command of a key press, none when the key is not the review's (it then
// goes on to the widgets). `cropMode`: the overlay is editing the crop, the only
// mode in which Escape is the review's.
std::optional<RecordingReviewKeyCommand> command(int key, Qt::KeyboardModifiers modifiers, bool cropMode);

}

}
