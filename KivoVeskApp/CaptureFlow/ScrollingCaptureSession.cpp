#include "KivoVeskApp/CaptureFlow/ScrollingCaptureSession.h"

#include "KivoVesk/Capture/CaptureError.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace kivo {

ScrollingCaptureSession::ScrollingCaptureSession(QImage first, Effects effects, VeskAsync<QImage> answer)
    : m_latest(std::move(first))
    , m_effects(std::move(effects))
    , m_answer(std::move(answer))
{
}

void ScrollingCaptureSession::stitched(QImage image)
{
    if (!m_answered && !image.isNull())
        m_latest = std::move(image);
}

void ScrollingCaptureSession::done()
{
    request({ true, nullptr });
}

void ScrollingCaptureSession::fail(std::exception_ptr error)
{
    request({ false, error });
}

void ScrollingCaptureSession::cancel()
{
    request({ false, std::make_exception_ptr(CaptureError::cancelled()) });
}

void ScrollingCaptureSession::request(Request next)
{
    if (m_answered)
        return;
    if (m_request) {
        // Only a failure may overtake a done that is still finishing.
        if (!m_request->done || next.done)
            return;
        m_request = next;
        if (m_effects.cancelSampling)
            m_effects.cancelSampling();
        if (!m_hudClosed && m_effects.closeHud)
            m_effects.closeHud();
        m_hudClosed = true;
        return;
    }
    m_request = next;
    if (!next.done && m_effects.cancelSampling)
        m_effects.cancelSampling();
    if (m_effects.closeBorder)
        m_effects.closeBorder();
    if (!next.done) {
        if (m_effects.closeHud)
            m_effects.closeHud();
        m_hudClosed = true;
    }
    if (m_effects.stopStream)
        m_effects.stopStream();
    complete();
}

void ScrollingCaptureSession::streamStopped()
{
    m_streamStopped = true;
    complete();
}

void ScrollingCaptureSession::samplingEnded()
{
    m_samplingEnded = true;
    complete();
}

void ScrollingCaptureSession::complete()
{
    if (m_answered || !m_request || !m_streamStopped || !m_samplingEnded)
        return;
    m_answered = true;
    if (!m_hudClosed && m_effects.closeHud)
        m_effects.closeHud();
    m_hudClosed = true;
    auto answer = std::move(m_answer);
    if (m_request->done)
        answer(m_latest, nullptr);
    else
        answer(std::nullopt, m_request->error);
}

namespace {

// Where a HUD of `size` stands beside `target` within `area`, trying the
// sides in `sides` order; never over `keepClear`.
enum class HudSide { above, right, left, below }; // as seen on screen

std::optional<QRectF> hudBeside(const QRectF& target, const QRectF& region, const QRectF& area, QSizeF size,
    std::initializer_list<HudSide> sides, const std::vector<QRectF>& keepClear)
{
    constexpr double margin = 8;
    // y-up coordinates, as the region: on screen, above is a larger y.
    const double w = std::min(area.width(), size.width()), h = std::min(area.height(), size.height());
    const double x0 = std::min(std::max(region.right() - w, area.left()), area.right() - w);
    const double y0 = std::min(std::max(region.bottom() - h, area.top()), area.bottom() - h);
    for (const HudSide side : sides) {
        QRectF candidate;
        switch (side) {
        case HudSide::above:
            candidate = QRectF(x0, target.bottom() + margin, w, h);
            break;
        case HudSide::right:
            candidate = QRectF(target.right() + margin, y0, w, h);
            break;
        case HudSide::left:
            candidate = QRectF(target.left() - w - margin, y0, w, h);
            break;
        case HudSide::below:
            candidate = QRectF(x0, target.top() - h - margin, w, h);
            break;
        }
        const bool clear = std::none_of(keepClear.begin(), keepClear.end(),
            [&](const QRectF& kept) { return candidate.intersects(kept); });
        if (area.contains(candidate) && clear)
            return candidate;
    }
    return std::nullopt;
}

}

std::optional<QRectF> scrollingHudFrame(const QRectF& region, const std::vector<QRectF>& displayAreas,
    const ScrollingHudSizes& hudSizes, const std::optional<QRectF>& scrolledWindow)
{
    constexpr double margin = 8;
    const std::array<QSizeF, 2> sizes { hudSizes.wide, hudSizes.narrow };
    std::vector<QRectF> areas;
    for (const auto& display : displayAreas)
        areas.push_back(display.adjusted(margin, margin, -margin, -margin));
    // The region's own display first.
    std::stable_partition(areas.begin(), areas.end(), [&](const QRectF& area) { return area.intersects(region); });
    // Off the scrolled window: rows that scroll out from under a window of
    // ours come into the region before the window has drawn them.
    const QRectF window = scrolledWindow ? scrolledWindow->united(region) : region;
    if (scrolledWindow) {
        for (const auto size : sizes)
            for (const auto& area : areas)
                if (area.intersects(region))
                    if (auto frame = hudBeside(window, region, area, size,
                            { HudSide::right, HudSide::left, HudSide::above, HudSide::below }, { window }))
                        return frame;
    }
    // Another display the window does not touch: its top-right corner.
    for (const auto& area : areas) {
        if (area.intersects(window) || area.width() < sizes[1].width() || area.height() < 120)
            continue;
        const double h = std::min(area.height(), sizes[0].height());
        const double w = std::min(area.width(), sizes[0].width());
        return QRectF(area.right() - w, area.bottom() - h, w, h);
    }
    // Beside the region, below it last: scrolling on, the rows come up into
    // the region from below, never from above or the sides.
    for (const auto size : sizes)
        for (const auto& area : areas)
            if (auto frame = hudBeside(region, region, area, size,
                    { HudSide::above, HudSide::right, HudSide::left, HudSide::below }, { region }))
                return frame;
    return std::nullopt;
}

}
