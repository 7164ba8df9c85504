#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>

#include <functional>
#include <vector>

namespace kivo {

class RecordingReviewModel;
class RecordingTimelineInteraction;
class RecordingTimelineLayout;

// One element of the timeline as assistive tools see it, with what its
// actions do. Rectangles are in the timeline's own coordinates.
struct RecordingTimelineAccessibleElement {
    enum class Kind { adjustable, button, staticText };

    Kind kind = Kind::staticText;
    QString label;
    QString value;
    QString help;
    bool selected = false;
    QRectF rect;
    std::function<void()> press;     // a button's action
    std::function<void()> increment; // an adjustable element's steps
    std::function<void()> decrement;
};

// The timeline's children in reading order: the trim handles, the playhead,
// one block per segment, and with blur regions the lanes' header and each
// lane's bar and handles. Built afresh from the model whenever asked.
std::vector<RecordingTimelineAccessibleElement> recordingTimelineAccessibleElements(const RecordingTimelineLayout& layout,
    RecordingReviewModel& model, RecordingTimelineInteraction& interaction, double laneScroll);

}
