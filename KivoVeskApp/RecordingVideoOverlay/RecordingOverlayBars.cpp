/*
 * Builds the floating bars of crop and blur mode and lays them out over the picture. A bar's
 * constructor hands two groups of widgets to addGroups, and place later reads their size hints to
 * choose between a row and a stack, so addGroups has to come first. The controls hold no edit
 * state: clicks and shortcuts go to the RecordingOverlayEditor, and the aspect control reads its
 * value back from there. The blur bar remembers only the id of the region it shows, which its
 * Delete button uses.
 */
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayBars.h"

#include "KivoDesign/KivoPaint.h"
#include "KivoDesign/KivoSegmented.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayEditor.h"
#include "KivoVeskApp/RecordingVideoOverlay/RecordingOverlayText.h"
#include "KivoVeskApp/Review/RecordingReviewModel.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// The size hint and the painting both use these two numbers, so the room reserved for the symbol
// matches what is drawn.
constexpr double overlayDeleteGlyphSize = 14;
constexpr double overlayDeleteGlyphGap = 4;

// Stores the ink as it is at this moment in the label's own palette. The label does not follow a
// later appearance change by itself, which is why RecordingOverlayBar::event calls this again.
void overlayBarInkText(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, PlissaChrome::ink().color());
    label->setPalette(palette);
}

QLabel* overlayBarLabel(const QString& text, double size, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(KivoPaint::systemFont(size, weight));
    overlayBarInkText(label);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// Takes over the items by giving them the new row as parent, so callers may pass widgets made
// without one. The fixed policy keeps the row at its size hint when the bar is wider.
QWidget* overlayBarRow(int spacing, std::initializer_list<QWidget*> items, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items) {
        item->setParent(row);
        layout->addWidget(item, 0, Qt::AlignVCenter);
    }
    row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return row;
}

}

RecordingOverlayDeleteButton::RecordingOverlayDeleteButton(QWidget* parent)
    : KivoButton(Style::secondary, recordingOverlayText("Delete"), parent)
{
    setToolTip(recordingOverlayText("Delete blur region"));
}

// Adds 14 + 4 = 18 points to the plain button's width for the symbol and the gap after it; the
// height stays the same.
QSize RecordingOverlayDeleteButton::sizeHint() const
{
    const QSize plain = KivoButton::sizeHint();
    return { plain.width() + int(overlayDeleteGlyphSize + overlayDeleteGlyphGap), plain.height() };
}

void RecordingOverlayDeleteButton::paintEvent(QPaintEvent*)
{
    const KivoButtonAppearance look = appearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look.overallOpacity);
    // The drawn button can be lower than the widget, so it is centred vertically: a look 28 high
    // in a widget 32 high starts at y = 2.
    const QRectF frame(0, (height() - look.height) / 2, width(), look.height);
    painter.fillPath(KivoPaint::roundedRect(frame, look.cornerRadius),
        KivoPaint::withOpacity(look.fillColor->color(), look.fillOpacity));
    if (hasFocus())
        KivoPaint::drawFocusRing(painter, KivoPaint::roundedRect(frame, look.cornerRadius));
    const QColor ink = look.textColor->color();
    // The symbol is rendered in device pixels and then tagged with the ratio, so it stays sharp at
    // its size in points: at a ratio of 2 it has 28 pixels and still covers 14 points.
    const int pixels = int(std::lround(overlayDeleteGlyphSize * devicePixelRatioF()));
    QImage glyph = PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::delete_), ink, pixels);
    glyph.setDevicePixelRatio(devicePixelRatioF());
    const double left = look.horizontalPadding;
    painter.drawImage(QPointF(left, frame.center().y() - overlayDeleteGlyphSize / 2), glyph);
    painter.setFont(KivoPaint::systemFont(look.fontSize, look.fontWeight));
    painter.setPen(ink);
    // The text starts after the padding, the symbol and the gap, the same 18 points that sizeHint
    // added.
    painter.drawText(frame.adjusted(left + overlayDeleteGlyphSize + overlayDeleteGlyphGap, 0, -look.horizontalPadding, 0),
        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

RecordingOverlayBar::RecordingOverlayBar(PlissaSurface role, int rowSpacing, int stackSpacing, QWidget* parent)
    : PlissaSurfaceView(role, SurfaceShape::roundedRectangle(14), true, parent)
    , m_rowSpacing(rowSpacing)
    , m_stackSpacing(stackSpacing)
{
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(8, 8, 8, 8);
    // The layout must not impose size limits on the bar, because place computes the geometry
    // itself and may make the bar narrower than its contents ask for.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
}

void RecordingOverlayBar::addGroups(QWidget* first, QWidget* second)
{
    m_first = first;
    m_second = second;
    m_layout->addWidget(first);
    m_layout->addWidget(second);
}

bool RecordingOverlayBar::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) {
        for (QLabel* label : findChildren<QLabel*>())
            overlayBarInkText(label);
    }
    return PlissaSurfaceView::event(event);
}

// Tries the row first: both widths, the row spacing and 16 for the two 8-point margins. Groups 270
// and 130 wide with spacing 12 need 428, so they form a row at a maximum of 428 and a stack at
// 427, where the ideal width drops to 270 + 16 = 286. Heights follow the same choice: groups 24
// and 28 high give 44 in a row, or 76 stacked with spacing 8. Both groups must have been added
// before.
void RecordingOverlayBar::place(int maxWidth, bool fixedWidth, QPointF centre)
{
    const QSize a = m_first->sizeHint(), b = m_second->sizeHint();
    const int rowWidth = a.width() + m_rowSpacing + b.width() + 16;
    const bool row = rowWidth <= maxWidth;
    m_layout->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_layout->setSpacing(row ? m_rowSpacing : m_stackSpacing);
    const Qt::Alignment alignment = row ? Qt::AlignVCenter : Qt::AlignHCenter;
    m_layout->setAlignment(m_first, alignment);
    m_layout->setAlignment(m_second, alignment);
    const int ideal = row ? rowWidth : std::max(a.width(), b.width()) + 16;
    const int width = fixedWidth ? maxWidth : std::min(ideal, maxWidth);
    const int height = row ? std::max(a.height(), b.height()) + 16 : a.height() + m_stackSpacing + b.height() + 16;
    // Rounds the top-left corner to whole points, so the real centre can be half a point off when
    // a side is odd.
    setGeometry(QRect(int(std::lround(centre.x() - width / 2.0)), int(std::lround(centre.y() - height / 2.0)), width, height));
    // Positions the groups now instead of on a later layout event, so their geometry is right as
    // soon as place returns.
    m_layout->activate();
}

RecordingOverlayCropBar::RecordingOverlayCropBar(RecordingOverlayEditor& editor, QWidget* parent)
    : RecordingOverlayBar(PlissaSurface::toolbarCapsule, 12, 8, parent)
{
    std::vector<std::pair<QString, RecordingOverlayAspect>> choices;
    for (RecordingOverlayAspect aspect : RecordingOverlayAspects::allCases())
        choices.emplace_back(RecordingOverlayAspects::title(aspect), aspect);
    // The control is bound to the editor by a getter and a setter and keeps no separate aspect.
    // When the editor changes the aspect itself, as on entering crop mode, refresh has to be
    // called to show it.
    auto* aspect = new KivoSegmented<RecordingOverlayAspect>(
        { [&editor] { return editor.aspect(); }, [&editor](const RecordingOverlayAspect& value) { editor.setAspect(value); } },
        std::move(choices));
    aspect->setFixedWidth(224);
    aspect->setAccessibleName(recordingOverlayText("Aspect ratio"));
    m_aspect = aspect;
    QLabel* label = overlayBarLabel(recordingOverlayText("Aspect"), 12, QFont::Medium, this);
    m_cancel = new KivoButton(KivoButton::Style::secondary, recordingOverlayText("Cancel"));
    m_done = new KivoButton(KivoButton::Style::primary, recordingOverlayText("Done"));
    connect(m_cancel, &QAbstractButton::clicked, &editor, &RecordingOverlayEditor::cancelCrop);
    connect(m_done, &QAbstractButton::clicked, &editor, &RecordingOverlayEditor::applyCrop);
    addGroups(overlayBarRow(8, { label, aspect }, this), overlayBarRow(8, { m_cancel, m_done }, this));

    // The window's own keys see Escape first and leave crop mode the same way.
    for (auto [key, button] : { std::pair { QKeySequence(Qt::Key_Escape), m_cancel },
             std::pair { QKeySequence(Qt::Key_Return), m_done }, std::pair { QKeySequence(Qt::Key_Enter), m_done } }) {
        // Return and the keypad's Enter are different keys in Qt, so Done needs a shortcut for
        // both. The window context lets them work while the focus is elsewhere in the window.
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        KivoButton* target = button;
        connect(shortcut, &QShortcut::activated, target, [target] {
            // A shortcut is not tied to the button's state, so that is checked here. Going through
            // click() keeps a key press on the same path as the pointer.
            if (target->isEnabled() && target->isVisibleTo(target->window()))
                target->click();
        });
    }
}

void RecordingOverlayCropBar::refresh() { m_aspect->refresh(); }

RecordingOverlayBlurBar::RecordingOverlayBlurBar(RecordingOverlayEditor& editor, QWidget* parent)
    : RecordingOverlayBar(PlissaSurface::popover, 12, 8, parent)
{
    // Title and range stay empty until showRegion fills them, while the words between them never
    // change.
    m_title = overlayBarLabel({}, 12, QFont::DemiBold, this);
    m_range = overlayBarLabel({}, 12, QFont::Normal, this);
    m_summary = overlayBarRow(4,
        { m_title, overlayBarLabel(QStringLiteral("·"), 12, QFont::Normal, this),
            overlayBarLabel(recordingOverlayText("Gaussian"), 12, QFont::Normal, this),
            overlayBarLabel(QStringLiteral("·"), 12, QFont::Normal, this), m_range },
        this);
    m_delete = new RecordingOverlayDeleteButton(this);
    // The id is read at the click, not at the connection, so one connection serves whichever
    // region was shown last.
    connect(m_delete, &QAbstractButton::clicked, &editor, [this, &editor] { editor.deleteRegion(m_region); });
    addGroups(m_summary, overlayBarRow(0, { m_delete }, this));
}

// Changes the texts and sizes only. The bar's own width comes from place, which has to run
// afterwards for a longer or shorter summary to be taken into account.
void RecordingOverlayBlurBar::showRegion(const VideoBlurRegion& region)
{
    m_region = region.id;
    m_title->setText(recordingOverlayBlurTitle(region.number));
    m_range->setText(RecordingReviewModel::timeText(region.timeRange.start) + QStringLiteral("–")
        + RecordingReviewModel::timeText(region.timeRange.end()));
    // Gives the row of separate labels one name, so the summary can be read out as a single
    // phrase.
    m_summary->setAccessibleName(m_title->text() + QStringLiteral(" · ") + recordingOverlayText("Gaussian")
        + QStringLiteral(" · ") + m_range->text());
    // The labels are resized before the row that holds them, so the row's size is taken from the
    // new texts.
    for (QWidget* label : m_summary->findChildren<QLabel*>())
        label->adjustSize();
    m_summary->adjustSize();
    QWidget::show();
}

}
