#include "KivoVeskApp/CaptureFlow/ScrollingCaptureSession.h"

#include "KivoVesk/Capture/CaptureError.h"

#include <algorithm>
#include <array>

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

std::optional<QRectF> scrollingHudFrame(
    const QRectF& region, const std::vector<QRectF>& displayAreas, const ScrollingHudSizes& hudSizes)
{
    constexpr double margin = 8;
    const std::array<QSizeF, 2> sizes { hudSizes.wide, hudSizes.narrow };
    // y-up coordinates, as the region: maxY is QRectF::bottom().
    auto besideRegion = [&](const QRectF& area, QSizeF size) -> std::optional<QRectF> {
        const double w = std::min(area.width(), size.width()), h = std::min(area.height(), size.height());
        const double x0 = std::min(std::max(region.right() - w, area.left()), area.right() - w);
        const double y0 = std::min(std::max(region.bottom() - h - margin, area.top()), area.bottom() - h);
        const std::array<QRectF, 4> candidates {
            QRectF(x0, region.top() - h - margin, w, h),
            QRectF(x0, region.bottom() + margin, w, h),
            QRectF(region.right() + margin, y0, w, h),
            QRectF(region.left() - w - margin, y0, w, h),
        };
        for (const auto& candidate : candidates)
            if (area.contains(candidate) && !candidate.intersects(region))
                return candidate;
        return std::nullopt;
    };
    std::vector<QRectF> areas;
    for (const auto& display : displayAreas)
        areas.push_back(display.adjusted(margin, margin, -margin, -margin));
    // The region's own display first.
    std::stable_partition(areas.begin(), areas.end(), [&](const QRectF& area) { return area.intersects(region); });
    for (const auto size : sizes)
        for (const auto& area : areas)
            if (auto frame = besideRegion(area, size))
                return frame;
    // Another display the region does not touch: its top-right corner.
    for (const auto& area : areas) {
        if (area.intersects(region) || area.width() < sizes[1].width() || area.height() < 120)
            continue;
        const double h = std::min(area.height(), sizes[0].height());
        const double w = std::min(area.width(), sizes[0].width());
        return QRectF(area.right() - w, area.bottom() - h, w, h);
    }
    return std::nullopt;
}

}
