/*
 * Each frame is appended to the stitcher, and the outcome is logged and fed to the tracking state.
 * Height and the lost flag are reported for every frame, but an image and its thumbnail only when
 * the outcome is accepted or limitReached. The stitcher and the tracking carry over from frame to
 * frame, so frames must come in capture order.
 */
#include "KivoVeskApp/CaptureFlow/ScrollingCaptureProcessor.h"

#include "KivoVesk/Capture/ScreenRegionStream.h"
#include "Platform/Log.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cstdio>

namespace kivo {

namespace {

const Logger& scrollingProcessorLog()
{
    static const Logger logger("org.kivo.KivoVesk", "scrolling");
    return logger;
}

const char* scrollUpdateName(ScrollStitcher::Update update)
{
    switch (update) {
    case ScrollStitcher::Update::accepted:
        return "accepted";
    case ScrollStitcher::Update::unchanged:
        return "unchanged";
    case ScrollStitcher::Update::skipped:
        return "skipped";
    case ScrollStitcher::Update::incompatibleSize:
        return "incompatibleSize";
    case ScrollStitcher::Update::limitReached:
        return "limitReached";
    }
    // Reached only by a value outside the enumerators; an empty name keeps the log's %s valid.
    return "";
}

}

ScrollingCaptureProcessor::ScrollingCaptureProcessor(double scale, long long heightLimit, long long byteLimit)
    : m_stitcher(heightLimit, byteLimit, scale)
{
}

ScrollingFrameResult ScrollingCaptureProcessor::process(const ScreenRegionFrame& frame)
{
    ScrollingFrameResult result;
    result.update = m_stitcher.append(frame.image);
    // Counted after append returns, so a frame that throws takes no number.
    ++m_frameNumber;
    char line[160];
    std::snprintf(line, sizeof line, "frame=%d update=%s offset=%d verified_ratio=%f height=%lld", m_frameNumber,
        scrollUpdateName(result.update), m_stitcher.lastOffset().value_or(0), m_stitcher.lastVerifiedRatio(),
        m_stitcher.height());
    scrollingProcessorLog().debug(line);
    m_tracking.observe(result.update);
    if (result.update == ScrollStitcher::Update::accepted || result.update == ScrollStitcher::Update::limitReached) {
        result.image = m_stitcher.image();
        if (result.image)
            result.preview = preview(*result.image);
    }
    result.height = m_stitcher.height();
    result.isLost = m_tracking.isLost;
    return result;
}

QImage ScrollingCaptureProcessor::preview(const QImage& image)
{
    if (image.isNull())
        return {};
    // The tighter side decides, and small images grow: 36 x 50 gives min(2, 3.28) = 2, so 72 x
    // 100.
    const double scale = std::min(72.0 / image.width(), 164.0 / image.height());
    // A 100 x 30000 image scales to a width of 0.55, which truncates to 0 and is raised to 1.
    const QSize size(std::max(1, static_cast<int>(scale * image.width())), std::max(1, static_cast<int>(scale * image.height())));
    QImage thumbnail(size, QImage::Format_RGBA8888_Premultiplied);
    if (thumbnail.isNull())
        return {};
    // A new QImage's pixels are uninitialised, and drawing blends over them.
    thumbnail.fill(Qt::transparent);
    QPainter painter(&thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image);
    return thumbnail;
}

}
