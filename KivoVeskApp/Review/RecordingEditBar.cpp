#include "KivoVeskApp/Review/RecordingEditBar.h"

#include "KivoDesign/KivoIcon.h"
#include "KivoVeskApp/Editor/VeskBarButton.h"
#include "KivoVeskApp/Editor/VeskBarText.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "KivoVeskApp/Review/RecordingReviewText.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// A button of the edit bar: its title is the tooltip and the accessible name.
VeskBarButton* editBarButton(std::optional<PlissaSymbol> symbol, QWidget* parent)
{
    auto* button = new VeskBarButton(parent);
    if (symbol)
        button->setSymbol(*symbol, 15);
    button->setTitlePadding(4);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void editBarName(VeskBarButton* button, const QString& title)
{
    button->setToolTip(title);
    button->setAccessibleName(title);
}

QWidget* editBarSeparator(QWidget* parent)
{
    auto* separator = new VeskBarSeparator(parent);
    separator->setFixedSize(12, 20);
    return separator;
}

}

RecordingEditBar::RecordingEditBar(RecordingReviewModel& model, std::function<void()> snapshot, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_snapshot(std::move(snapshot))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 1);
    row->setSpacing(4);

    m_play = editBarButton(PlissaSymbol(PlissaIcon::play), this);
    m_play->setFixedSize(32, 32);
    row->addWidget(m_play);
    m_position = new QLabel(this);
    m_position->setFont(barFont(12, QFont::Medium));
    m_position->setAccessibleName(reviewText("Source playback position"));
    row->addWidget(m_position);
    row->addWidget(editBarSeparator(this));
    m_split = editBarButton(PlissaSymbol(PlissaIcon::cut), this);
    m_delete = editBarButton(PlissaSymbol(PlissaIcon::delete_), this);
    row->addWidget(m_split);
    row->addWidget(m_delete);
    row->addWidget(editBarSeparator(this));
    m_crop = editBarButton(KivoIcons::symbol(KivoIcon::crop), this);
    m_blur = editBarButton(KivoIcons::symbol(KivoIcon::blur), this);
    row->addWidget(m_crop);
    row->addWidget(m_blur);
    row->addWidget(editBarSeparator(this));
    m_mute = editBarButton(KivoIcons::symbol(KivoIcon::mute), this);
    m_snapshotButton = editBarButton(PlissaSymbol(PlissaIcon::photo), this);
    row->addWidget(m_mute);
    row->addWidget(m_snapshotButton);
    row->addStretch(1);
    m_undo = editBarButton(PlissaSymbol(PlissaIcon::undo), this);
    m_undo->setFixedSize(32, 32);
    m_redo = editBarButton(PlissaSymbol(PlissaIcon::redo), this);
    m_redo->setFixedSize(32, 32);
    m_revert = editBarButton(std::nullopt, this);
    row->addWidget(m_undo);
    row->addWidget(m_redo);
    row->addWidget(m_revert);

    editBarName(m_split, reviewText("Split") + QStringLiteral(" (S)"));
    editBarName(m_delete, reviewText("Delete"));
    editBarName(m_crop, reviewText("Crop"));
    editBarName(m_blur, reviewText("Blur"));
    editBarName(m_snapshotButton, reviewText("Snapshot"));
    editBarName(m_undo, reviewText("Undo"));
    editBarName(m_redo, reviewText("Redo"));
    editBarName(m_revert, reviewText("Revert to Original"));

    connect(m_play, &QAbstractButton::clicked, this, [this] { m_model->togglePlayback(); });
    connect(m_split, &QAbstractButton::clicked, this, [this] { m_model->splitAtPlayhead(); });
    connect(m_delete, &QAbstractButton::clicked, this, [this] { m_model->deleteSelection(); });
    connect(m_crop, &QAbstractButton::clicked, this, &RecordingEditBar::toggleCrop);
    connect(m_blur, &QAbstractButton::clicked, this, [this] { m_model->toggleBlurMode(); });
    connect(m_mute, &QAbstractButton::clicked, this, &RecordingEditBar::toggleMute);
    connect(m_snapshotButton, &QAbstractButton::clicked, this, [this] {
        if (m_snapshot)
            m_snapshot();
    });
    connect(m_undo, &QAbstractButton::clicked, this, [this] { m_model->undo(); });
    connect(m_redo, &QAbstractButton::clicked, this, [this] { m_model->redo(); });
    connect(m_revert, &QAbstractButton::clicked, this, [this] { m_model->revertToOriginal(); });

    setFixedHeight(barHeight);
    setMinimumWidth(0);
    applyCompact(false);
    // The playhead's reports (60 a second while playing) set the position and nothing else.
    connect(m_model, &RecordingReviewModel::changedBesidesPlayhead, this, &RecordingEditBar::refresh);
    connect(m_model, &RecordingReviewModel::playheadChanged, this, &RecordingEditBar::refreshPosition);
    refresh();
}

QString RecordingEditBar::positionText() const
{
    const auto& history = m_model->history();
    const MediaTime duration = history ? history->current().source().duration : MediaTime::zero();
    return RecordingReviewModel::timeText(m_model->playhead()) + QStringLiteral(" / ")
        + RecordingReviewModel::timeText(duration);
}

void RecordingEditBar::toggleCrop()
{
    if (m_model->mode() != RecordingEditMode::crop)
        m_model->beginCrop();
    else
        m_model->setMode(RecordingEditMode::none);
}

void RecordingEditBar::toggleMute()
{
    m_model->applyEdit([](VideoEditList& list) { list.isMuted = !list.isMuted; });
}

void RecordingEditBar::refresh()
{
    const auto& history = m_model->history();
    setEnabled(history && !m_model->isExporting());

    // Drawn again only when playing starts or stops: while playing, the
    // playhead changes the model 60 times a second, and the symbol drawn from
    // its SVG each time cost more than the rest of the bar.
    if (const bool playing = m_model->isPlaying(); m_playShowsPause != playing) {
        m_playShowsPause = playing;
        m_play->setSymbol(PlissaSymbol(playing ? PlissaIcon::pause : PlissaIcon::play), 15);
        editBarName(m_play, playing ? reviewText("Pause") : reviewText("Play"));
    }

    m_delete->setEnabled(m_model->canDelete());
    m_crop->setSelectedState(m_model->mode() == RecordingEditMode::crop);
    m_blur->setSelectedState(m_model->mode() == RecordingEditMode::blur);
    const bool muted = history && history->current().isMuted;
    editBarName(m_mute, muted ? reviewText("Unmute") : reviewText("Mute"));
    m_mute->setSelectedState(muted);
    m_mute->setEnabled(history && history->current().source().hasAudio);
    m_undo->setEnabled(history && history->canUndo());
    m_redo->setEnabled(history && history->canRedo());
    m_revert->setEnabled(history && !(history->current() == history->initial()));
    // Titles may have changed, and the fitting row with them.
    m_rowWidthBesidesPosition = rowWidthBesidesPosition();
    refreshPosition();
    applyCompact(width() > 0 && fullRowWidth() > width());
}

void RecordingEditBar::refreshPosition()
{
    const QColor ink = PlissaChrome::inkSecondary().color();
    if (m_position->palette().color(QPalette::WindowText) != ink) {
        QPalette palette = m_position->palette();
        palette.setColor(QPalette::WindowText, ink);
        m_position->setPalette(palette);
    }
    const QString position = positionText();
    if (position == m_position->text())
        return;
    m_position->setText(position);
    // Never narrower than it has been: its digits differ in width, and the
    // row laid out again at each of the playhead's 60 reports a second moved
    // the buttons after it, each drawn again from its SVG.
    m_position->setMinimumWidth(std::max(m_position->minimumWidth(), m_position->sizeHint().width()));
    m_position->setAccessibleDescription(position);
    if (const bool compact = width() > 0 && fullRowWidth() > width(); compact != m_compact)
        applyCompact(compact);
}

// The captioned row's width: the buttons' own widths with their titles, the
// separators, the position text and the spacing, without the spacer.
int RecordingEditBar::fullRowWidth() const
{
    return m_rowWidthBesidesPosition + int(std::ceil(measuredTextWidth(m_position->text(), 12, QFont::Medium)));
}

// The row's width but the position text's: what a playhead report leaves as it is.
int RecordingEditBar::rowWidthBesidesPosition() const
{
    const auto captioned = [](const VeskBarButton* button) {
        const double symbol = 15;
        return int(std::ceil(symbol + 4 + measuredTextWidth(button->toolTip(), 12, QFont::Medium) + 2 * 4));
    };
    int total = 24;
    total += 32 * 3; // play, undo, redo
    total += 3 * 12;
    for (const VeskBarButton* button : { m_split, m_delete, m_crop, m_blur, m_mute, m_snapshotButton })
        total += std::max(32, captioned(button));
    total += int(std::ceil(measuredTextWidth(reviewText("Revert to Original"), 12, QFont::Medium) + 8));
    total += 4 * 14; // the spacing between the 15 items
    return total;
}

void RecordingEditBar::applyCompact(bool compact)
{
    m_compact = compact;
    // A title is set again only when it changes: every refresh comes here, 60
    // times a second while playing, and each title set drew its button again
    // from its SVG.
    const auto entitle = [](VeskBarButton* button, const QString& title) {
        if (button->text() == title)
            return;
        button->setTitle(title, 12, QFont::Medium);
        button->setFixedSize(button->sizeHint());
    };
    for (VeskBarButton* button : { m_split, m_delete, m_crop, m_blur, m_mute, m_snapshotButton })
        entitle(button, compact ? QString() : button->toolTip());
    entitle(m_revert, compact ? reviewText("Revert") : reviewText("Revert to Original"));
}

void RecordingEditBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool compact = fullRowWidth() > width();
    if (compact != m_compact)
        applyCompact(compact);
}

void RecordingEditBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), PlissaChrome::inkTertiary().color());
}

}
