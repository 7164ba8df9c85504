/*
 * Converts between source times and x positions on the track, and places the ruler, trim handles,
 * playhead label and filmstrip tiles from that mapping. The constructor fixes the width, duration
 * and trim positions once, and the other calculations build on them. The edit list is held by
 * pointer, so it has to outlive the layout.
 */
#include "KivoVeskApp/RecordingTimeline/RecordingTimelineLayout.h"

#include "KivoVesk/VideoEdit/VideoEditList.h"

#include <algorithm>
#include <cmath>

namespace kivo {

double timelineSeconds(const MediaTime& time)
{
    const double seconds = time.isNumeric() ? time.seconds() : 0;
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

// The width is kept at 1 or more, so dividing by it is always possible. xPosition already runs in
// this list and reads m_edit and m_width, so both must stay declared before m_inX and m_outX.
RecordingTimelineLayout::RecordingTimelineLayout(const VideoEditList& edit, double availableWidth)
    : m_edit(&edit)
    , m_width(std::max(availableWidth - 2 * inset, 1.0))
    , m_duration(timelineSeconds(edit.source().duration))
    , m_inX(xPosition(edit.inPoint()))
    , m_outX(xPosition(edit.outPoint()))
{
}

double RecordingTimelineLayout::xPosition(const MediaTime& time) const
{
    const double t = timelineSeconds(time);
    const MediaTime& sourceDuration = m_edit->source().duration;
    double d = sourceDuration.isNumeric() ? sourceDuration.seconds() : 0;
    // A zero-length source maps time zero to the start and any later time to the end.
    if (!std::isfinite(d) || d <= 0.000001)
        d = 0.000001;
    return m_width * std::min(std::max(t / d, 0.0), 1.0);
}

MediaTime RecordingTimelineLayout::secondsTime(double seconds)
{
    return MediaTime::fromSeconds(seconds, timeScale);
}

MediaTime RecordingTimelineLayout::timeAt(double x) const
{
    // Positions off the track count as its nearest end. At a width of 600 over 60 s, x = 150 gives
    // 0.25 and so 15 s.
    const double fraction = std::min(std::max(x / m_width, 0.0), 1.0);
    return m_edit->clampedSourceTime(secondsTime(fraction * m_duration));
}

double RecordingTimelineLayout::rulerInterval(double duration, double width)
{
    // The seconds that 100 points cover, rounded up to 1, 2 or 5 of a power of ten.
    const double target = width >= 100 ? duration / (width / 100) : duration;
    // The floor of 0.01 keeps the logarithm finite for a zero duration. For 20 s over 600 points
    // the target is 3.33, the power 1 and the interval 5 s.
    const double power = std::pow(10.0, std::floor(std::log10(std::max(target, 0.01))));
    const double ratio = target / power;
    double interval = ratio <= 1 ? power : ratio <= 2 ? 2 * power : ratio <= 5 ? 5 * power : 10 * power;
    return std::max(interval, 0.01);
}

QString RecordingTimelineLayout::rulerLabel(double seconds)
{
    const long long whole = static_cast<long long>(seconds);
    const long long minutes = whole / 60;
    if (std::fabs(seconds - std::round(seconds)) > 0.001)
        return QString::asprintf("%02lld:%05.2f", minutes, std::fmod(seconds, 60.0));
    return QString::asprintf("%02lld:%02lld", minutes, whole - 60 * minutes);
}

std::vector<RecordingTimelineLayout::RulerTick> RecordingTimelineLayout::rulerTicks() const
{
    // A zero duration still gives one tick at 0, and the cap limits the result to 101 ticks.
    const double interval = rulerInterval(m_duration, m_width);
    // A hair of tolerance keeps a tick that lands on the end despite rounding (2 s / 0.2 s).
    const int count = static_cast<int>(std::min(std::floor(m_duration / interval + 1e-9), 100.0));
    std::vector<RulerTick> ticks;
    ticks.reserve(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i <= count; ++i) {
        RulerTick tick;
        tick.time = i * interval;
        tick.x = xPosition(secondsTime(tick.time));
        // Keeps labels 15 points from the ends. Below a width of 30 the two bounds cross and the
        // right one wins; std::clamp does not allow crossed bounds.
        tick.labelCentreX = std::min(std::max(tick.x, 15.0), m_width - 15);
        tick.label = rulerLabel(tick.time);
        ticks.push_back(tick);
    }
    return ticks;
}

QPointF RecordingTimelineLayout::trimHandleCentre(RecordingTimelineHandle::Kind kind) const
{
    // On a wide range both handles sit just inside it; on a narrow one they move
    // outside so that they never cover each other.
    const bool wide = m_outX - m_inX >= 33;
    const bool isIn = kind == RecordingTimelineHandle::Kind::trimIn;
    const double x = isIn ? m_inX : m_outX;
    const double offset = isIn ? (wide ? 5.5 : -11) : (wide ? -5.5 : 11);
    // 38 is the filmstrip's middle: top 20 plus half of 36.
    return { inset + x + offset, 38 };
}

QRectF RecordingTimelineLayout::trimHandleHitRect(RecordingTimelineHandle::Kind kind) const
{
    const QPointF centre = trimHandleCentre(kind);
    return { centre.x() - 11, centre.y() - 22, 22, 44 };
}

double RecordingTimelineLayout::playheadLabelCentreX(const MediaTime& time) const
{
    return inset + std::min(std::max(xPosition(time), 34.0), m_width - 34);
}

int RecordingTimelineLayout::filmstripTileCount() const
{
    // Rounded up so that the tiles cover the whole track: 600 / 72 is 8.33, giving 9 tiles, the
    // last reaching past the end.
    return std::max(static_cast<int>(std::ceil(m_width / tileWidth)), 1);
}

double RecordingTimelineLayout::height(const VideoEditList* edit)
{
    return edit && !edit->blurs().empty() ? heightWithLanes : plainHeight;
}

}
