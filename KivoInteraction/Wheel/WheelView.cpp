/*
 * Paints the wheel of operations and animates its highlight. A change in the presentation reaches
 * presentationChanged, which fades in a new kind, passes the hovered index to m_hover and starts
 * the frame timer; its ticks ask for repaints until the highlight has settled. Painting puts down
 * the ring, from a kept image where the painter allows it, then the highlighted segments, and the
 * centre last. The ring and hover images are kept under keys that spell out what they show, so a
 * changed page replaces them the next time they are needed.
 */
#include "KivoInteraction/Wheel/WheelView.h"

#include "KivoCore/KivoPreferences.h"
#include "KivoDesign/KivoPaint.h"
#include "KivoInteraction/InteractionStrings.h"
#include "KivoInteraction/Wheel/WedgeShape.h"
#include "KivoInteraction/Wheel/WheelPresentation.h"
#include "Platform/MainThread.h"
#include "PlissaCore/PlissaAccessibilitySettings.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSurface.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <chrono>
#include <cmath>
#include <numbers>
#include <set>

namespace kivo {

namespace {

// geometry() asks for at most this many segments: with ten operations it requests a ring of eight.
constexpr int wheelViewMaximumSegments = 8;

QString wheelViewText(const std::string& text)
{
    return QString::fromStdString(text);
}

// Seconds on the monotonic clock, so that setting the system's time cannot make a running
// highlight jump or stall.
double wheelViewSteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The kit's hud surface as drawn on this desktop, in the appearance of the moment.
void wheelViewPaintHud(QPainter& painter, const QRectF& rect, const SurfaceShape& shape)
{
    SurfaceEnvironment environment;
    // ringKey records the same appearance, so a change of it replaces the kept ring as well.
    environment.colorScheme = PlissaAppearance::current();
    const SurfaceDecision decision = PlissaSurfaces::decide(PlissaSurface::hud, false, environment);
    PlissaSurfaces::paint(painter, rect, shape, decision, environment.colorScheme, true, true, true);
}

}

WheelView::WheelView(WheelPresentation& presentation, QWidget* parent)
    : QWidget(parent), m_presentation(presentation)
{
    // Mouse events pass through to the widget beneath; the view only draws.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(wheelViewText(interactionLocalized("File operations")));
    readShortcuts();
    // Taken from the presentation up front, so that a first change of the same kind, such as a
    // hover, does not count as a new wheel and start a fade.
    m_shownKind = m_presentation.kind();
    connect(&m_presentation, &WheelPresentation::changed, this, &WheelView::presentationChanged);
    QPointer<WheelView> self(this);
    m_shortcutsObserver = KivoPreferences::observeShortcuts([self] {
        // The posted call can run after the view is gone. It therefore holds a QPointer instead of
        // `this` and checks it on the main thread, where it is null by then.
        MainThread::post([self] {
            if (self) {
                self->readShortcuts();
                self->update();
            }
        });
    });
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(120);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toDouble();
        update();
    });
    m_hoverClock = wheelViewSteadySeconds;
    m_hoverFrames = new QTimer(this);
    m_hoverFrames->setTimerType(Qt::PreciseTimer);
    // About 60 ticks a second while a highlight moves. hoverFrame stops the timer, so a wheel at
    // rest costs none.
    m_hoverFrames->setInterval(16);
    connect(m_hoverFrames, &QTimer::timeout, this, &WheelView::hoverFrame);
}

// All highlight times are read through this function, so it has to be callable and count in
// seconds. Swap it while no highlight is in flight, since times already given to m_hover came from
// the former clock.
void WheelView::setHoverClock(std::function<double()> clock)
{
    m_hoverClock = std::move(clock);
}

void WheelView::hoverFrame()
{
    if (m_hover.isSettled(m_hoverClock()))
        m_hoverFrames->stop();
    // The settling tick repaints too; otherwise the last frame would keep the strength of the tick
    // before.
    update();
}

WheelView::~WheelView()
{
    KivoPreferences::removeShortcutsObserver(m_shortcutsObserver);
}

// Stores the mapping for paintCentre, which labels the kind with it. Without preferences a
// default-built mapping is used.
void WheelView::readShortcuts()
{
    KivoPreferences* preferences = m_presentation.preferences();
    m_shortcuts = preferences ? preferences->shortcuts() : ShortcutMapping {};
}

void WheelView::presentationChanged()
{
    // An empty page has no kind, so emptying the wheel and then filling it with the same kind
    // counts as two changes.
    const std::optional<OperationKind> kind = m_presentation.kind();
    if (kind != m_shownKind) {
        // A new wheel for another kind: it starts from the preferences again.
        m_shownKind = kind;
        readShortcuts();
        if (!PlissaAccessibilitySettings::reduceMotion() && isVisible()) {
            // start() does nothing on a running animation; stopping first makes a second change
            // begin again from 0.
            m_fade->stop();
            m_fade->start();
        } else {
            m_opacity = 1;
        }
    }
    // The highlight belongs to a segment of this page: a new page starts
    // with its hovered segment lit at once.
    std::vector<std::string> page;
    for (const OperationDescriptor& descriptor : m_presentation.operations())
        page.push_back(descriptor.id);
    // The presentation's setters signal one at a time, so a hover from the former page can still
    // stand here: index 6 on a page of four counts as no hover.
    std::optional<int> hovered = m_presentation.hoveredIndex();
    if (hovered && (*hovered < 0 || *hovered >= geometry().itemCount))
        hovered.reset();
    const double now = m_hoverClock();
    const bool samePage = page == m_hoverPage;
    m_hoverPage = std::move(page);
    // Moving from segment 2 to 3 on a visible page passes true. A turned page, reduced motion or a
    // hidden view passes false.
    m_hover.setHovered(hovered, now, samePage && !PlissaAccessibilitySettings::reduceMotion() && isVisible());
    if (!m_hover.isSettled(now))
        m_hoverFrames->start();
    update();
}

// The colour and size are part of the key, so one symbol in ink and in navy makes two entries. A
// null image is kept like any other, and paintSegment skips it.
QImage WheelView::symbolImage(const std::string& name, const QColor& color, int pixelSize) const
{
    const auto key = std::make_tuple(name, color.rgba(), pixelSize);
    auto found = m_symbols.find(key);
    if (found == m_symbols.end())
        found = m_symbols.emplace(key, PlissaSymbolImage::tintedImage(PlissaSymbol(name), color, pixelSize)).first;
    return found->second;
}

// Computed from the operation count on each call rather than stored, so it cannot lag behind a
// page the presentation has just taken.
WheelGeometry WheelView::geometry() const
{
    const int count = static_cast<int>(std::min<std::size_t>(m_presentation.operations().size(), wheelViewMaximumSegments));
    return WheelGeometry::standard(count);
}

// Chosen by id, so the choice does not depend on the language of the title. The wedge prints this
// short form, while paintCentre spells out the full title of the hovered entry.
std::string WheelView::shortLabel(const OperationDescriptor& descriptor)
{
    const std::string& id = descriptor.id;
    if (id == "image.compress" || id == "audio.compress" || id == "video.compress" || id == "pdf.compress")
        return interactionLocalized("Compress");
    if (id == "metadata.remove")
        return interactionLocalized("Metadata");
    if (id == "image.create-pdf")
        return "PDF";
    return descriptor.title;
}

QFont WheelView::labelFont(const QString& text, double boxWidth)
{
    QFont font = KivoPaint::systemFont(12, QFont::DemiBold);
    // A long label may shrink to 11 points before it is cut.
    if (QFontMetricsF(font).horizontalAdvance(text) <= boxWidth)
        return font;
    font = KivoPaint::systemFont(11, QFont::DemiBold);
    // The segments were drawn for a narrow system font; the desktop's sans
    // (DejaVu Sans, Cantarell) sets "Move To…" wider than a side segment.
    // Set narrower rather than cut, as far as stays readable.
    for (int stretch = 100; stretch >= 80; stretch -= 4) {
        // Tries 100, 96, 92, 88, 84 and 80 percent; the first step is the plain 11-point font.
        font.setStretch(stretch);
        if (QFontMetricsF(font).horizontalAdvance(text) <= boxWidth)
            return font;
    }
    // Still too wide at 80 percent: the text goes out in this font and paintSegment cuts it with
    // an ellipsis.
    return font;
}

// The angle runs clockwise from the top and y grows downward, hence sine for x and minus cosine
// for y: 90° gives (side / 2 + radius, side / 2), to the right of the middle. The point is
// relative to the wheel square's corner, which the caller adds.
QPointF WheelView::labelCentre(int index) const
{
    const WheelGeometry ring = geometry();
    const double side = ring.panelSide();
    const double theta = ring.angle(index) * std::numbers::pi / 180;
    const double radius = ring.labelPlacementRadius();
    return { side / 2 + radius * std::sin(theta), side / 2 - radius * std::cos(theta) };
}

void WheelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Below full opacity WheelRingImage::draw refuses, so during a fade the ring is drawn directly
    // in each frame.
    painter.setOpacity(m_opacity);
    const double side = geometry().panelSide();
    paintWheel(painter, QPointF((width() - side) / 2, (height() - side) / 2));
}

void WheelView::paintWheel(QPainter& painter, QPointF origin, RingSource source) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const WheelGeometry ring = geometry();
    const QRectF square(origin, QSizeF(ring.panelSide(), ring.panelSide()));
    // The hovered segment once its spring has arrived is drawn hovered, over
    // a hole in the kept ring; a segment whose highlight is on its way in or
    // out keeps its plain drawing, with the hovered marks (fill, outline and
    // label) laid over it at the highlight's strength, so the colours change
    // together and a frame in flight costs no surface.
    const double now = m_hoverClock();
    std::set<int> lit;
    std::map<int, double> inFlight;
    QPainterPath hole;
    int holeKey = 0;
    for (int index : m_hover.highlighted(now)) {
        // paintSegment looks up the operation without a range check, so an index beyond this ring
        // has to be dropped here.
        if (index >= ring.itemCount)
            continue;
        const double highlight = m_hover.highlight(index, now);
        if (highlight < 1) {
            inFlight[index] = highlight;
            continue;
        }
        lit.insert(index);
        hole.addPath(WedgeShape { ring, index, 6, 12 }.path(square));
        // One bit for each lit segment: 2 and 5 give 4 + 32 = 36. The ring image keeps the hole's
        // outline under this number, so different sets of wedges must not share one.
        holeKey |= 1 << index;
    }
    // The empty set keeps any hover out of the stored image, which therefore stays valid while the
    // pointer moves. The lit segments are painted into the hole afterwards.
    const bool kept = source == RingSource::kept && m_ringImage.draw(painter, square, ringKey(), hole, holeKey,
        [this](QPainter& ringPainter, const QRectF& ringSquare) { paintRing(ringPainter, ringSquare, {}); });
    if (!kept) {
        paintRing(painter, square, lit);
    } else {
        for (int index : lit)
            paintSegment(painter, square, index, true);
    }
    // These segments are in neither the lit set nor the hole, so on both paths their plain drawing
    // already lies underneath.
    for (const auto& [index, highlight] : inFlight)
        paintHoverMarks(painter, square, index, highlight);
    paintCentre(painter, square);
    painter.restore();
}

QString WheelView::ringKey() const
{
    // Everything the ring's pixels depend on, the hover aside.
    QString key = QString::number(int(PlissaAppearance::current()));
    const int count = geometry().itemCount;
    for (int index = 0; index < count; ++index) {
        const OperationDescriptor& descriptor = m_presentation.operations()[static_cast<std::size_t>(index)];
        // Entries are added in ring order, so two swapped operations give another key.
        key += QLatin1Char('|') + wheelViewText(shortLabel(descriptor)) + QLatin1Char('/') + wheelViewText(descriptor.systemImage.value_or(""));
    }
    return key;
}

void WheelView::paintRing(QPainter& painter, const QRectF& square, const std::set<int>& hovered) const
{
    const WheelGeometry ring = geometry();
    const double disc = 2 * ring.centerRadius();
    // The disc belongs to the kept ring, but its text does not: paintCentre draws that in every
    // frame because it changes with the hover.
    wheelViewPaintHud(painter, QRectF(square.center() - QPointF(disc / 2, disc / 2), QSizeF(disc, disc)), SurfaceShape::circle());
    for (int index = 0; index < ring.itemCount; ++index)
        paintSegment(painter, square, index, hovered.contains(index));
}

void WheelView::paintHoverMarks(QPainter& painter, const QRectF& square, int index, double strength) const
{
    painter.save();
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // A kept image fits only where its pixels meet the device's. Under a turn or scale the marks
    // are drawn directly, each at the reduced opacity.
    if (painter.transform().type() > QTransform::TxTranslate || !painter.device()) {
        painter.setOpacity(painter.opacity() * strength);
        paintSegment(painter, square, index, true, false);
        painter.restore();
        return;
    }
    // The marks are drawn once per page, pixel ratio and sub-pixel position
    // into an image of the wedge's box, then put down at the strength of the
    // moment: one image a frame instead of a clipped fill, outline and label.
    const QRectF box = WedgeShape { geometry(), index, 6, 12 }.path(square).boundingRect().adjusted(-2, -2, 2, 2);
    // With a corner at 10.25 and a ratio of 2 the device position is 20.5, so the fraction is 0.5.
    // The marks are shifted by 0.25 points inside the image and the image is put down 0.25 points
    // earlier, on whole pixel 20.
    const QPointF fraction = WheelRingImage::subPixelOffset(painter, box.topLeft());
    const QString key = ringKey() + QStringLiteral("|%1|%2|%3|%4|%5|%6").arg(index).arg(ratio).arg(fraction.x()).arg(fraction.y())
        .arg(box.width()).arg(box.height());
    // One slot for each segment, redrawn in place when its key differs, so turning pages does not
    // pile up images.
    auto& [keptKey, image] = m_hoverMarks[index];
    if (keptKey != key || image.isNull()) {
        image = WheelRingImage::transparentImage(box.size(), ratio);
        QPainter marks(&image);
        marks.setRenderHints(painter.renderHints());
        marks.translate(fraction / ratio - box.topLeft());
        paintSegment(marks, square, index, true, false);
        marks.end();
        keptKey = key;
    }
    // Multiplied rather than replaced: at half the wheel's fade, a highlight of 0.5 is drawn at
    // 0.25.
    painter.setOpacity(painter.opacity() * strength);
    painter.drawImage(box.topLeft() - fraction / ratio, image);
    painter.restore();
}

// `index` must be within the operations. Hover marks pass `withSurface` as false because they are
// laid over a segment that already has its surface.
void WheelView::paintSegment(QPainter& painter, const QRectF& square, int index, bool hovered, bool withSurface) const
{
    const OperationDescriptor& descriptor = m_presentation.operations()[static_cast<std::size_t>(index)];
    const WheelGeometry ring = geometry();
    const QPainterPath wedge = WedgeShape { ring, index, 6, 12 }.path(square);
    painter.save();
    // The surface is painted as the full square and cut to the wedge by this clip. It also removes
    // the outer half of the outline, so a pen of 2 leaves 1 point inside the edge.
    painter.setClipPath(wedge);
    if (withSurface)
        wheelViewPaintHud(painter, square, SurfaceShape::rectangle());
    if (hovered)
        painter.fillPath(wedge, PlissaChrome::kivo().color());
    QPen outline = hovered ? QPen(KivoPaint::withOpacity(PlissaChrome::navy().color(), 0.4), 2)
                           : QPen(PlissaChrome::inkTertiary().color(), 1);
    painter.strokePath(wedge, outline);

    const QColor labelColor = hovered ? PlissaChrome::navy().color() : PlissaChrome::ink().color();
    const double boxWidth = ring.labelWidth(index);
    const QPointF centre = square.topLeft() + labelCentre(index);
    const QString text = wheelViewText(shortLabel(descriptor));
    const QFont font = labelFont(text, boxWidth);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, boxWidth);
    const double iconSide = descriptor.systemImage ? 17 : 0;
    const double spacing = descriptor.systemImage ? 4 : 0;
    // Icon and label are centred as one block: 17 + 4 + a text height of 15 makes 36, so it starts
    // 18 above the label centre.
    const double total = iconSide + spacing + metrics.height();
    double top = centre.y() - total / 2;
    if (descriptor.systemImage) {
        // Asked for in device pixels, rounded up: 34 at a ratio of 2, and 22 at 1.25.
        const QImage icon = symbolImage(*descriptor.systemImage, labelColor,
            static_cast<int>(std::ceil(iconSide * painter.device()->devicePixelRatioF())));
        if (!icon.isNull())
            painter.drawImage(QRectF(centre.x() - iconSide / 2, top, iconSide, iconSide), icon);
        // Advanced even when the icon came back null, so the label keeps its place.
        top += iconSide + spacing;
    }
    painter.setFont(font);
    painter.setPen(labelColor);
    painter.drawText(QRectF(centre.x() - boxWidth / 2, top, boxWidth, metrics.height()), Qt::AlignCenter, shown);
    painter.restore();
}

void WheelView::paintCentre(QPainter& painter, const QRectF& square) const
{
    const QRectF box(square.center() - QPointF(52, 52), QSizeF(104, 104));
    // One row of the centre stack. A row with an image ignores the text fields and takes 32 × 32
    // points; a chip is a text row with a capsule behind it.
    struct Line {
        QString text;
        QFont font;
        QColor color;
        int maximumLines;
        std::optional<QImage> image;
        bool chip;
    };
    std::vector<Line> lines;
    const auto& operations = m_presentation.operations();
    const QColor secondary = PlissaChrome::inkSecondary().color();
    const QColor ink = PlissaChrome::ink().color();
    if (!operations.empty())
        lines.push_back({ wheelViewText(m_shortcuts.label(operations.front().kind)), KivoPaint::systemFont(10, QFont::DemiBold), secondary, 1, {}, false });
    const std::optional<int> hovered = m_presentation.hoveredIndex();
    // As unsigned, a negative index becomes huge, so one comparison covers both ends. A hovered
    // title takes precedence over the preset summary, and that over the picture with its size and
    // count.
    if (hovered && static_cast<unsigned>(*hovered) < operations.size()) {
        lines.push_back({ wheelViewText(operations[static_cast<std::size_t>(*hovered)].title), KivoPaint::systemFont(11, QFont::DemiBold), ink, 5, {}, false });
    } else if (m_presentation.recipeSummary()) {
        lines.push_back({ wheelViewText(*m_presentation.recipeSummary()), KivoPaint::systemFont(11, QFont::Medium), ink, 4, {}, false });
    } else {
        const WheelCenterInfo& info = m_presentation.centerInfo();
        QImage picture = info.thumbnail ? *info.thumbnail
                                        : symbolImage(std::string(PlissaIcons::symbolName(PlissaIcon::file)), secondary, 64);
        lines.push_back({ {}, {}, {}, 0, picture, false });
        if (info.sizeText)
            lines.push_back({ wheelViewText(*info.sizeText), KivoPaint::systemFont(11, QFont::Medium), ink, 1, {}, true });
        if (info.countText)
            lines.push_back({ wheelViewText(*info.countText), KivoPaint::systemFont(11, QFont::Medium), ink, 1, {}, true });
    }
    if (m_presentation.pageLabel())
        lines.push_back({ wheelViewText(*m_presentation.pageLabel()), KivoPaint::systemFont(10, QFont::DemiBold), secondary, 1, {}, false });

    // Heights first, then the stack centred in the box with 3 points between lines.
    std::vector<QRectF> frames;
    double total = 0;
    for (const Line& line : lines) {
        QSizeF size;
        if (line.image) {
            size = QSizeF(32, 32);
        } else {
            const QFontMetricsF metrics(line.font);
            QRectF bounds = metrics.boundingRect(QRectF(0, 0, box.width(), metrics.height() * line.maximumLines),
                Qt::AlignHCenter | Qt::TextWordWrap, line.text);
            // Caps the row at its permitted lines: a title limited to 5 lines of 13 points takes
            // at most 65, however long it is.
            size = QSizeF(std::min(box.width(), bounds.width()), std::min(bounds.height(), metrics.height() * line.maximumLines));
            if (line.chip)
                size += QSizeF(12, 4);
        }
        frames.emplace_back(QPointF(0, 0), size);
        total += size.height();
    }
    // Gaps lie only between rows: heights of 14, 32 and 17 make 63 + 2 × 3 = 69, so the stack
    // starts 34.5 above the middle.
    total += 3 * std::max<double>(0, static_cast<double>(lines.size()) - 1);
    double y = box.center().y() - total / 2;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const Line& line = lines[index];
        QRectF frame = frames[index];
        frame.moveTo(box.center().x() - frame.width() / 2, y);
        y += frame.height() + 3;
        if (line.image) {
            QImage image = *line.image;
            painter.drawImage(frame, image);
            continue;
        }
        if (line.chip) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(KivoPaint::withOpacity(PlissaChrome::hairline().color(), 0.9));
            painter.drawPath(KivoPaint::capsule(frame));
        }
        painter.setFont(line.font);
        painter.setPen(line.color);
        painter.drawText(line.chip ? frame.adjusted(6, 2, -6, -2) : frame, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, line.text);
    }
}

}
