/*
 * Draws a bar control and runs its colour transitions. controlState() joins the flags set by the
 * owner with what the widget knows at the moment (enabled, pressed, hovered, focused), and that
 * state goes to the animation both when it changes and at each paint. paintEvent() takes the
 * colours for the current time from it and keeps a repeating timer alive while a transition runs;
 * a tick just asks for another paint. sizeHint() and paintEvent() add up the same parts and gaps,
 * so a change to one needs the same change in the other.
 */
#include "KivoVeskApp/Editor/VeskBarButton.h"

#include "KivoVeskApp/Editor/VeskBarText.h"
#include "PlissaCore/PlissaAccessibilitySettings.h"
#include "PlissaCore/PlissaChrome.h"
#include "PlissaCore/PlissaIcon.h"
#include "PlissaCore/PlissaSymbolImage.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>

#include <cmath>

namespace kivo {

VeskBarButton::VeskBarButton(QWidget* parent)
    : QAbstractButton(parent)
    , m_titleFont(barFont(13, QFont::Medium))
{
    // Reached with Tab but not by clicking, so a click on the bar leaves the keyboard focus where
    // it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::pressed, this, &VeskBarButton::noteStateChange);
    connect(this, &QAbstractButton::released, this, &VeskBarButton::noteStateChange);
}

void VeskBarButton::setAnimationClock(Clock& clock)
{
    // Kept as a pointer, so the clock must outlive the button. The running timer belongs to the
    // old clock and is dropped; the next paint starts one on the new clock if a transition still
    // runs.
    m_clock = &clock;
    m_frames.cancel();
}

void VeskBarButton::useAnimationClock(QWidget& root, Clock& clock)
{
    // Reaches the buttons that exist now; one created later stays on the system clock until it is
    // handed another.
    for (VeskBarButton* button : root.findChildren<VeskBarButton*>())
        button->setAnimationClock(clock);
}

Clock& VeskBarButton::animationClock() const
{
    return m_clock ? *m_clock : Clock::system();
}

void VeskBarButton::noteStateChange()
{
    // The returned colours are not needed here: the call lets the animation see the new state at
    // the moment it changed. paintEvent() asks again with the time of its own frame.
    m_animation.colours(controlState(), PlissaAppearance::current(), animationClock().now(),
        PlissaAccessibilitySettings::reduceMotion());
    update();
}

void VeskBarButton::setSymbol(std::optional<PlissaSymbol> symbol, double size)
{
    m_symbol = std::move(symbol);
    m_symbolSize = size;
    updateGeometry();
    update();
}

void VeskBarButton::setTitle(const QString& title, double pointSize, QFont::Weight weight)
{
    m_title = title;
    m_titleFont = barFont(pointSize, weight);
    // The base class gets the title as well, which accessibility reads; measuring and painting use
    // m_title.
    setText(title);
    updateGeometry();
    update();
}

void VeskBarButton::setDisclosure(bool shown)
{
    m_disclosure = shown;
    updateGeometry();
    update();
}

void VeskBarButton::setSelectedState(bool selected)
{
    if (m_state.selected == selected)
        return;
    m_state.selected = selected;
    update();
}

void VeskBarButton::setOpenState(bool open)
{
    if (m_state.open == open)
        return;
    m_state.open = open;
    update();
}

void VeskBarButton::setPrimary(bool primary)
{
    m_state.primary = primary;
    update();
}

void VeskBarButton::setTitlePadding(double padding)
{
    m_titlePadding = padding;
    updateGeometry();
}

void VeskBarButton::setLabelPainter(std::function<void(QPainter&, const QRectF&)> painter)
{
    m_labelPainter = std::move(painter);
    update();
}

VeskControlState VeskBarButton::controlState() const
{
    // Works on a copy: m_state holds what the owner set, and the live values are read afresh at
    // each call.
    VeskControlState state = m_state;
    state.enabled = isEnabled();
    state.pressed = isDown();
    // m_hovering itself stays set while the button is disabled, so a button enabled again under
    // the pointer shows hovered at once.
    state.hovering = m_hovering && isEnabled();
    // A window in the background keeps its focus widget, so the ring also depends on the window
    // being active.
    state.focused = hasFocus() && focusPolicy() != Qt::NoFocus && window()->isActiveWindow();
    return state;
}

QSize VeskBarButton::sizeHint() const
{
    // A 15 symbol, a title 40.2 wide and a disclosure with padding 12 give 15 + 4 + 41 + 14 + 24 =
    // 98. A lone 15 symbol gets no padding and is raised to the minimum of 32.
    double width = 0;
    if (m_symbol)
        width += m_symbolSize;
    if (!m_title.isEmpty()) {
        const QFontMetricsF metrics(m_titleFont);
        width += (m_symbol ? 4 : 0) + std::ceil(metrics.horizontalAdvance(m_title));
    }
    if (m_disclosure)
        width += 4 + 10;
    if (!m_title.isEmpty())
        width += 2 * m_titlePadding;
    return QSize(std::max(32, int(std::ceil(width))), 32);
}

void VeskBarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const AppearanceMatch appearance = PlissaAppearance::current();
    const VeskControlState state = controlState();
    // The tile stays 32 high in the middle of a taller widget: at height 40, 4 are cut from the
    // top and 4 from the bottom.
    const QRectF tile = QRectF(rect()).adjusted(0, (height() - 32) / 2.0, 0, -(height() - 32) / 2.0);
    // One instant serves both the colours and the check below, so the frame that stops the timer
    // is also the one painted with the final colours.
    const Clock::Instant now = animationClock().now();
    const VeskChromeColours colours = m_animation.colours(state, appearance, now,
        PlissaAccessibilitySettings::reduceMotion());
    VeskControlChrome::paint(painter, tile, colours, state.focused, appearance);
    // About sixty frames a second while a transition runs, none otherwise.
    if (!m_animation.animating(now))
        m_frames.cancel();
    else if (!m_frames.isActive())
        m_frames = animationClock().scheduleRepeating(std::chrono::milliseconds(16), [this] { update(); });
    const QColor ink = colours.foreground;
    // Comes after the timer is handled, so the tile still animates under a custom label. The
    // painter replaces symbol, title and disclosure alike.
    if (m_labelPainter) {
        m_labelPainter(painter, tile);
        return;
    }
    // The padding is left out, since centring brings it back: in the 98 wide example the content
    // is 74 and starts at 49 - 37 = 12.
    double contentWidth = (m_symbol ? m_symbolSize : 0);
    const QFontMetricsF metrics(m_titleFont);
    const double titleWidth = m_title.isEmpty() ? 0 : std::ceil(metrics.horizontalAdvance(m_title));
    if (!m_title.isEmpty())
        contentWidth += (m_symbol ? 4 : 0) + titleWidth;
    if (m_disclosure)
        contentWidth += 4 + 10;
    double x = tile.center().x() - contentWidth / 2;
    const double dpr = devicePixelRatioF();
    if (m_symbol) {
        // Rendered at device pixels and drawn into the logical square: 15 at a ratio of 1.5 gives
        // a 23 pixel image.
        const int pixels = int(std::ceil(m_symbolSize * dpr));
        QImage image = PlissaSymbolImage::tintedImage(*m_symbol, ink, pixels);
        painter.drawImage(QRectF(x, tile.center().y() - m_symbolSize / 2, m_symbolSize, m_symbolSize), image);
        x += m_symbolSize + 4;
    }
    if (!m_title.isEmpty()) {
        painter.setFont(m_titleFont);
        painter.setPen(ink);
        // Centre the capitals, not the line box, on the tile's middle.
        const double baseline = tile.center().y() + metrics.capHeight() / 2;
        painter.drawText(QPointF(x, baseline), m_title);
        x += titleWidth + 4;
    }
    if (m_disclosure) {
        QImage chevron = PlissaSymbolImage::tintedImage(PlissaSymbol(PlissaIcon::expand), ink, int(std::ceil(10 * dpr)));
        painter.drawImage(QRectF(x, tile.center().y() - 5, 10, 10), chevron);
    }
}

void VeskBarButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    noteStateChange();
}

void VeskBarButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    noteStateChange();
}

void VeskBarButton::hideEvent(QHideEvent* event)
{
    QAbstractButton::hideEvent(event);
    // A hidden button gets no leave; it must not show hovered when it returns.
    m_hovering = false;
    m_frames.cancel();
}

void VeskBarButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The enabled state is read at paint time, so a repaint is all that is needed.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        update();
}

VeskBarSeparator::VeskBarSeparator(QWidget* parent)
    : QWidget(parent)
{
    // Clicks on the line go to the bar beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(12, 32);
}

void VeskBarSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor line = PlissaChrome::inkTertiary().color();
    line.setAlphaF(0.55f);
    // At the fixed 12 x 32 the line starts at x 5.5 and runs from y 6 to 26.
    painter.fillRect(QRectF(width() / 2.0 - 0.5, (height() - 20) / 2.0, 1, 20), line);
}

}
