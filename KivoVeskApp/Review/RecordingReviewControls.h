#pragma once

#include <QtWidgets/QWidget>

#include <exception>
#include <functional>

namespace kivo {

class RecordingEditBar;
class RecordingReviewBar;
class RecordingReviewModel;

// The lower part of the review window: the edit bar, the trim timeline and the
// review bar, stacked. The timeline is 70 points high, 102 while the edit has
// blur regions (their lanes), and takes no pointer input during an export.
class RecordingReviewControls : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> snapshot;
        std::function<void()> copy;
        std::function<void()> save;
        std::function<void()> saveAs;
        std::function<void()> reveal;
        std::function<void(std::exception_ptr)> error;
    };

    static constexpr int timelineHeight = 70;
    static constexpr int timelineHeightWithBlurLanes = 102;

    RecordingReviewControls(RecordingReviewModel& model, Actions actions, QWidget* parent = nullptr);

    // The controls' height for the model's current edit: 150, or 182 with blur regions.
    static int heightFor(const RecordingReviewModel& model);

    RecordingEditBar* editBar() const { return m_editBar; }
    QWidget* timeline() const { return m_timeline; }
    RecordingReviewBar* reviewBar() const { return m_reviewBar; }

private:
    void refresh();

    RecordingReviewModel* m_model;
    RecordingEditBar* m_editBar = nullptr;
    QWidget* m_timeline = nullptr;
    RecordingReviewBar* m_reviewBar = nullptr;
};

}
