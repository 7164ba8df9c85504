#pragma once

#include "KivoCore/Family/ShortcutMapping.h"
#include "KivoInteraction/Wheel/WheelGeometry.h"
#include "KivoInteraction/Wheel/WheelHoverSpring.h"
#include "KivoInteraction/Wheel/WheelRingImage.h"

#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <tuple>

class QTimer;
class QVariantAnimation;

namespace kivo {

class WheelPresentation;

// Draws the wheel of a presentation: a ring of at most eight segments around a
// round centre, each with its icon and short label; in the centre the shortcut
// hint, the hovered title, a preset's summary or the dragged files' icon, size
// and count, and the page label. It takes no input: the panel behind it does.
// A change of the kind shown cross-fades the wheel in 0.12 s, and a segment's
// hover highlight follows a spring of 0.2 s, unless the desktop asks for
// reduced motion or the wheel is not on screen.
class WheelView : public QWidget {
    Q_OBJECT
public:
    explicit WheelView(WheelPresentation& presentation, QWidget* parent = nullptr);
    ~WheelView() override;

    // The wheel's geometry for what is on show (at most eight segments).
    WheelGeometry geometry() const;
    // The text a segment shows for an operation.
    static std::string shortLabel(const OperationDescriptor& descriptor);
    // The font a segment's label is drawn in within a box this wide: 12
    // points, then 11; where the desktop's font is wider than that allows, the
    // same 11 points set narrower (down to four fifths) before the text is cut.
    static QFont labelFont(const QString& text, double boxWidth);
    // Where a segment's label is centred, in the 332-point wheel square.
    QPointF labelCentre(int index) const;
    // The shortcut mapping the hint shows (follows the preferences).
    const ShortcutMapping& shortcuts() const { return m_shortcuts; }

    // Where the ring comes from: the kept image of the ring with no segment
    // hovered, the hovered wedge drawn over it (what every paint uses), or every
    // part drawn afresh (the same pixels, at several times the cost).
    enum class RingSource { kept, fresh };
    // The monotonic clock the hover highlight runs on, in seconds (tests set
    // their own).
    void setHoverClock(std::function<double()> clock);
    const WheelHoverSprings& hoverSprings() const { return m_hover; }

    // Renders the wheel into a painter, the wheel square at `origin`.
    void paintWheel(QPainter& painter, QPointF origin, RingSource source = RingSource::kept) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void presentationChanged();
    void readShortcuts();
    // What the ring shows (page, labels, symbols, appearance), for its kept image.
    QString ringKey() const;
    // The centre's disc and every segment, the `hovered` ones filled.
    void paintRing(QPainter& painter, const QRectF& square, const std::set<int>& hovered) const;
    // One segment; without its surface, only its fill, outline and label.
    void paintSegment(QPainter& painter, const QRectF& square, int index, bool hovered, bool withSurface = true) const;
    // A segment's hovered marks over its plain drawing, at `strength` (0 to 1).
    void paintHoverMarks(QPainter& painter, const QRectF& square, int index, double strength) const;
    void hoverFrame();
    void paintCentre(QPainter& painter, const QRectF& square) const;
    // Symbols are rendered from their SVG once per colour and size, not per frame.
    QImage symbolImage(const std::string& name, const QColor& color, int pixelSize) const;

    WheelPresentation& m_presentation;
    ShortcutMapping m_shortcuts;
    std::uint64_t m_shortcutsObserver = 0;
    std::optional<OperationKind> m_shownKind;
    double m_opacity = 1;
    QVariantAnimation* m_fade = nullptr;
    mutable std::map<std::tuple<std::string, QRgb, int>, QImage> m_symbols;
    mutable WheelRingImage m_ringImage;
    // Each segment's hovered marks with what they were drawn for.
    mutable std::map<int, std::pair<QString, QImage>> m_hoverMarks;
    WheelHoverSprings m_hover;
    std::vector<std::string> m_hoverPage; // the ids the springs belong to
    std::function<double()> m_hoverClock;
    QTimer* m_hoverFrames = nullptr;
};

}
