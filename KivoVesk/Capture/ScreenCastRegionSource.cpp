/*
 * Hands out a share's newest frame at one fixed pixel size. captureFrame fetches the frame from
 * the stream and, when its size differs, stretches or letterboxes it once and keeps the result for
 * as long as the same frame comes back. The two static letterbox helpers are inverse views of one
 * geometry: where the picture lands in the frame, and what the frame covers in picture pixels.
 */
#include "KivoVesk/Capture/ScreenCastRegionSource.h"

#include "KivoVesk/Capture/PipeWireFrameStream.h"
#include "KivoVesk/Capture/ScreenCastSession.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

ScreenCastRegionSource::ScreenCastRegionSource(
    std::unique_ptr<ScreenCastSession> session, std::shared_ptr<PipeWireFrameStream> stream, QSize pixelSize, Fit fit)
    : m_session(std::move(session))
    , m_stream(std::move(stream))
    , m_pixelSize(pixelSize)
    , m_fit(fit)
{
}

ScreenCastRegionSource::~ScreenCastRegionSource()
{
    m_stream.reset();
    m_session.reset();
}

QRect ScreenCastRegionSource::letterboxPlace(QSize content, QSize frame)
{
    if (content.isEmpty() || frame.isEmpty())
        return {};
    // The smaller ratio lets both sides fit: 1600x1200 in 1000x600 gives min(0.625, 0.5) = 0.5, so
    // 800x600 placed at x = 100. The clamps keep a very thin picture at least one pixel wide or
    // high.
    const double scale = std::min(double(frame.width()) / content.width(), double(frame.height()) / content.height());
    const int width = std::clamp(int(std::lround(content.width() * scale)), 1, frame.width());
    const int height = std::clamp(int(std::lround(content.height() * scale)), 1, frame.height());
    return QRect((frame.width() - width) / 2, (frame.height() - height) / 2, width, height);
}

QRect ScreenCastRegionSource::letterboxShownArea(QSize content, QSize frame)
{
    const QRect place = letterboxPlace(content, frame);
    if (place.isEmpty())
        return {};
    // Undoes the placement for each axis: with 1600x1200 placed as 800x600 at x = 100, sx is 0.5
    // and the 1000x600 frame covers (-200, 0) with size 2000x1200.
    const double sx = double(place.width()) / content.width();
    const double sy = double(place.height()) / content.height();
    return QRect(int(std::lround(-place.x() / sx)), int(std::lround(-place.y() / sy)), int(std::lround(frame.width() / sx)),
        int(std::lround(frame.height() / sy)));
}

void ScreenCastRegionSource::awaitPictureAfter(std::chrono::steady_clock::time_point moment, std::chrono::milliseconds limit)
{
    if (takesInOwnWindows())
        m_stream->waitForPicturesAfter(moment, picturesAfterChange, settledAfter, limit);
}

QImage ScreenCastRegionSource::captureFrame()
{
    QImage frame = m_stream->latestFrame();
    if (frame.size() == m_pixelSize || m_pixelSize.isEmpty() || frame.isNull())
        return frame;
    // The screen shows the same picture for many frames: it is scaled once.
    if (m_scaled.isNull() || m_scaledFrom != frame.cacheKey()) {
        if (m_fit == Fit::stretch) {
            m_scaled = frame.scaled(m_pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else {
            // A new QImage holds uninitialised pixels, so the black fill must come before the
            // picture is drawn.
            QImage fitted(m_pixelSize, QImage::Format_ARGB32_Premultiplied);
            fitted.fill(Qt::black);
            QPainter painter(&fitted);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(letterboxPlace(frame.size(), m_pixelSize)), frame);
            // The painter has to let go of the image before it is moved away.
            painter.end();
            m_scaled = std::move(fitted);
        }
        // Copies of a QImage share its cache key, so the next call can recognise an unchanged
        // frame without comparing pixels.
        m_scaledFrom = frame.cacheKey();
    }
    return m_scaled;
}

}
