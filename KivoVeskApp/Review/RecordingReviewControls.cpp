#include "KivoVeskApp/Review/RecordingReviewControls.h"

#include "KivoVeskApp/RecordingTimeline/RecordingTimeline.h"
#include "KivoVeskApp/Review/RecordingEditBar.h"
#include "KivoVeskApp/Review/RecordingReviewBar.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/Review/RecordingReviewWindowSizing.h"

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
    m_timeline->setFixedHeight(reviewControlsHaveBlurLanes(*m_model) ? timelineHeightWithBlurLanes : timelineHeight);
    m_timeline->setEnabled(!m_model->isExporting());
}

}
