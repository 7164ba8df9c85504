#include "KivoVeskApp/Review/RecordingReviewControls.h"

#include "KivoVeskApp/RecordingTimeline/RecordingTimeline.h"
#include "KivoVeskApp/Review/RecordingEditBar.h"
#include "KivoVeskApp/Review/RecordingReviewBar.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/Review/RecordingReviewWindowSizing.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>

namespace kivo {

namespace {

bool reviewControlsHaveBlurLanes(const RecordingReviewModel& model)
{
    const auto& history = model.history();
    return history && !history->current().blurs().empty();
}

}

RecordingReviewControls::RecordingReviewControls(RecordingReviewModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_editBar = new RecordingEditBar(model, actions.snapshot, this);
    m_timeline = new RecordingTimeline(model, this);
    m_reviewBar = new RecordingReviewBar(model,
        { std::move(actions.copy), std::move(actions.save), std::move(actions.saveAs), std::move(actions.reveal),
            std::move(actions.error) },
        this);
    column->addWidget(m_editBar);
    column->addWidget(m_timeline);
    column->addWidget(m_reviewBar);
    connect(m_model, &RecordingReviewModel::changed, this, &RecordingReviewControls::refresh);
    refresh();
}

int RecordingReviewControls::heightFor(const RecordingReviewModel& model)
{
    return reviewControlsHaveBlurLanes(model) ? RecordingReviewWindowSizing::controlsHeightWithBlurLanes
                                              : RecordingReviewWindowSizing::controlsHeight;
}

void RecordingReviewControls::refresh()
{
    m_timeline->setEnabled(!m_model->isExporting());
    const int timelineTall = reviewControlsHaveBlurLanes(*m_model) ? timelineHeightWithBlurLanes : timelineHeight;
    if (m_timeline->height() == timelineTall && height() == heightFor(*m_model))
        return;
    // The timeline and the controls grow together and the window is laid out
    // at once: left to later turns of the event loop, the review bar stood
    // lower than drawn for a moment, and a click on Save then went to the
    // timeline beneath the pointer.
    m_timeline->setFixedHeight(timelineTall);
    setFixedHeight(heightFor(*m_model));
    layout()->activate();
    if (QLayout* window = parentWidget() ? parentWidget()->layout() : nullptr)
        window->activate();
}

}
