#pragma once

#include <QtWidgets/QAccessibleWidget>

#include <vector>

namespace kivo {

class RecordingTimeline;
struct RecordingTimelineAccessibleElement;

// The timeline for assistive tools: a group labelled "Source timeline" whose
// children are the elements of recordingTimelineAccessibleElements, read
// afresh on every question. Children are kept by position and registered once.
class RecordingTimelineAccessible : public QAccessibleWidget {
public:
    explicit RecordingTimelineAccessible(RecordingTimeline* timeline);
    ~RecordingTimelineAccessible() override;

    // Makes the timeline answer with this interface (once per process).
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    std::vector<RecordingTimelineAccessibleElement> elements() const;
    RecordingTimeline* timeline() const;

private:
    mutable std::vector<QAccessibleInterface*> m_children;
};

}
