/*
 * Joins the edit state to the screen: one refresh function brings badge, bars, accessibility and
 * repainting in line with model and editor. It runs after a change signal from either of them, a
 * resize, and a palette or theme change. Pointer input goes the other way: press, move and release
 * pass the drag's start and current point to the editor, which does the editing. m_dragStart marks
 * a drag in progress, and hiding the widget ends it.
 */
#include "KivoVeskApp/RecordingVideoOverlay/RecordingVideoOverlay.h"

#include "KivoDesign/KivoPaint.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayAccessibility.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayBars.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayEditor.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayPainter.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "PlissaCore/PlissaChrome.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kivo {

RecordingVideoOverlay::RecordingVideoOverlay(RecordingReviewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_editor(new RecordingOverlayEditor(model, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);

    m_badge = new PlissaSurfaceView(PlissaSurface::hud, SurfaceShape::roundedRectangle(7), false, this);
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* badgeLayout = new QHBoxLayout(m_badge);
    badgeLayout->setContentsMargins(8, 4, 8, 4);
    m_badgeText = new QLabel(m_badge);
    m_badgeText->setTextFormat(Qt::PlainText);
    m_badgeText->setFont(KivoPaint::systemFont(11, QFont::Medium));
    badgeLayout->addWidget(m_badgeText);

    m_cropBar = new RecordingOverlayCropBar(*m_editor, this);
    m_blurBar = new RecordingOverlayBlurBar(*m_editor, this);
    m_accessibility = std::make_unique<RecordingOverlayAccessibility>(*this, *m_editor);

    // Connected only once badge, bars and accessibility exist, since refresh uses them without
    // null checks.
    connect(&model, &RecordingReviewModel::changed, this, &RecordingVideoOverlay::refresh);
    connect(m_editor, &RecordingOverlayEditor::changed, this, &RecordingVideoOverlay::refresh);
    refresh();
}

// Defined here, where RecordingOverlayAccessibility is a complete type; the unique_ptr to it could
// not be destroyed from the header's forward declaration.
RecordingVideoOverlay::~RecordingVideoOverlay() = default;

void RecordingVideoOverlay::setVideoRect(const QRectF& rect) { m_editor->setVideoRect(rect); }

QString RecordingVideoOverlay::sizeBadgeText() const { return m_badgeText->text(); }

// Recomputes the visible state from scratch, so it can be called again at will. Swapping
// m_drewContent stands first in the last test and thus happens on each run: the refresh that finds
// the content gone still repaints once, which wipes the old drawing.
void RecordingVideoOverlay::refresh()
{
    const RecordingReviewModel& model = m_editor->model();
    const bool shows = m_editor->showsContent();
    const bool cropping = shows && model.mode() == RecordingEditMode::crop;
    const auto selected = shows && model.mode() == RecordingEditMode::blur ? m_editor->selectedBlur() : std::nullopt;
    // Set on the overlay, this attribute also covers its children, so the bars take no clicks then
    // either.
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_editor->takesPointer());
    const bool enabled = !model.isExporting();
    m_cropBar->setEnabled(enabled);
    m_blurBar->setEnabled(enabled);

    const double w = width(), h = height();
    if (cropping) {
        const QRectF cv = m_editor->viewRect(model.cropDraft());
        QPalette palette = m_badgeText->palette();
        palette.setColor(QPalette::WindowText, PlissaChrome::ink().color());
        m_badgeText->setPalette(palette);
        m_badgeText->setText(m_editor->cropSizeText());
        m_badge->adjustSize();
        QRectF badge(QPointF(), QSizeF(m_badge->sizeHint()));
        // Centred on the crop, 20 points above its lower edge but at least 16 below the picture's
        // top: with the top at 100, a crop ending at 400 puts the centre at 380, one ending at 110
        // puts it at 116 instead of 90.
        badge.moveCenter(QPointF(cv.center().x(), std::max(cv.bottom() - 20, m_editor->videoRect().top() + 16)));
        m_badge->setGeometry(QRect(QPoint(int(std::lround(badge.left())), int(std::lround(badge.top()))), badge.size().toSize()));
        m_cropBar->refresh();
        // An overlay 400 wide gives 376, one 800 wide stops at 520, and the floor of 0 keeps
        // narrow ones from going negative.
        m_cropBar->place(int(std::min(std::max(w - 24, 0.0), 520.0)), true, { w / 2, std::max(h - 32, 32.0) });
    }
    m_badge->setVisible(cropping);
    m_cropBar->setVisible(cropping);
    if (selected) {
        m_blurBar->showRegion(*selected);
        m_blurBar->place(int(std::max(w - 24, 0.0)), false, { w / 2, std::max(h - 28, 28.0) });
    } else {
        m_blurBar->hide();
    }
    m_accessibility->refresh();
    // Over the whole picture, the overlay drawn again draws the picture under
    // it again and sends it to the server: with nothing on it, before and
    // now, the model's 60 playhead reports a second while playing leave it be.
    if (std::exchange(m_drewContent, shows) || shows)
        update();
}

void RecordingVideoOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    RecordingOverlayPainter::drawEditor(painter, *m_editor);
}

void RecordingVideoOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void RecordingVideoOverlay::hideEvent(QHideEvent* event)
{
    m_editor->finishGesture();
    m_dragStart.reset();
    QWidget::hideEvent(event);
}

bool RecordingVideoOverlay::event(QEvent* event)
{
    // The badge's text takes the appearance's ink; the drawing reads the tokens anew.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)
        refresh();
    return QWidget::event(event);
}

void RecordingVideoOverlay::mousePressEvent(QMouseEvent* event)
{
    // Only the picture takes presses; the rest of the player view keeps its own.
    if (event->button() != Qt::LeftButton || !m_editor->takesPointer()
        || !RecordingOverlayGeometry::contains(m_editor->videoRect(), event->position())) {
        // This returns before m_dragStart is touched, so a right press during a left drag leaves
        // that drag running.
        event->ignore();
        return;
    }
    m_dragStart = event->position();
    m_editor->updateGesture(*m_dragStart, event->position());
}

void RecordingVideoOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragStart && (event->buttons() & Qt::LeftButton))
        m_editor->updateGesture(*m_dragStart, event->position());
}

void RecordingVideoOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragStart || event->button() != Qt::LeftButton)
        return;
    const QPointF start = *m_dragStart;
    // Cleared before the editor is called, so whatever endGesture sets off already finds no drag
    // in progress.
    m_dragStart.reset();
    m_editor->endGesture(start, event->position());
}

}
