/*
 * Serves display stills, region streams and picked windows in a Wayland session, where one portal
 * screenshot shows the whole desktop. captureDisplay takes such a picture, splitByOutputs cuts it
 * by the output layout, and the cuts wait in m_freeze until each display has been served. Region
 * and window streams go to a ScreenCastRegions made on first use. m_mutex guards the layout, the
 * freeze and that object. Display ids are positions in the layout plus one, so an id means
 * something only for the layout it was taken from.
 */
#include "KivoVesk/Capture/PortalCaptureService.h"

#include "KivoVesk/Capture/CaptureError.h"
#include "KivoVesk/Capture/MutterOutputPixels.h"
#include "KivoVesk/Capture/OutputScale.h"
#include "KivoVesk/Capture/ScreenCastRegions.h"
#include "Platform/Defaults.h"
#include "Platform/PortalRequest.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kivo {

namespace {

QRect portalOutputsBounds(const std::vector<WaylandOutput>& outputs)
{
    // A null rectangle adds nothing to a union, so the first output sets the bounds. Outputs left
    // of or above the origin give a negative top-left, which splitByOutputs subtracts again.
    QRect bounds;
    for (const WaylandOutput& output : outputs)
        bounds = bounds.united(output.geometry);
    return bounds;
}

}

PortalCaptureService::PortalCaptureService(std::vector<WaylandOutput> outputs, QString busAddress)
    : m_screenshot(std::move(busAddress))
    , m_outputs(std::move(outputs))
{
}

namespace {

// The desktop's pixels of each output, asked once for a set of screens: the
// screens are read at every capture's press, and a round trip to the
// compositor there would hold the freeze. A change of mode or scale changes
// Qt's screens too. An empty answer (not GNOME, or no answer in time) is
// asked again next time.
std::map<QString, QSize> outputPixelsFor(const QList<QScreen*>& screens)
{
    // Shared by all callers. The lock below stays held during the compositor's answer, so a second
    // caller waits for that answer instead of asking too.
    static std::mutex mutex;
    static QString askedFor;
    static std::map<QString, QSize> known;
    QString key;
    for (const QScreen* screen : screens) {
        const QRect g = screen->geometry();
        // One entry per screen, such as "DP-1 0,0 1920x1080 1;". A renamed, moved, resized or
        // rescaled screen changes the key and so causes a new question.
        key += QStringLiteral("%1 %2,%3 %4x%5 %6;").arg(screen->name()).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).arg(screen->devicePixelRatio());
    }
    std::lock_guard lock(mutex);
    if (key != askedFor || known.empty()) {
        known = mutterOutputPixels();
        askedFor = key;
    }
    return known;
}

}

std::vector<WaylandOutput> PortalCaptureService::outputsFromScreens()
{
    std::vector<WaylandOutput> outputs;
    if (!qGuiApp)
        return outputs;
    // Qt's ratio is whole under a fractional scale: the desktop's own pixels
    // of each output tell the scale its screenshots and screen shares have.
    const std::map<QString, QSize> pixels = outputPixelsFor(QGuiApplication::screens());
    for (const QScreen* screen : QGuiApplication::screens()) {
        const auto own = pixels.find(screen->name());
        // An output the compositor did not name passes an empty size, which leaves outputScale
        // with Qt's ratio and geometry alone.
        const double scale = outputScale(screen->devicePixelRatio(), screen->geometry().size(), own == pixels.end() ? QSize() : own->second);
        outputs.push_back({ screen->name(), screen->geometry(), scale });
    }
    return outputs;
}

void PortalCaptureService::setOutputs(std::vector<WaylandOutput> outputs)
{
    std::lock_guard lock(m_mutex);
    m_outputs = std::move(outputs);
}

std::vector<WaylandOutput> PortalCaptureService::outputs() const
{
    std::lock_guard lock(m_mutex);
    return m_outputs;
}

// Example: output A is 1920x1080 points at 0,0 with scale 1, output B 1280x720 at 1920,0 with
// scale 2. The bounds are 3200x1080; a 6400x2160 picture gives a factor of 2 on both axes. A's cut
// is 3840x2160 and is scaled down to 1920x1080; B's starts at x 3840, is 2560x1440 and stays as it
// is.
std::vector<QImage> PortalCaptureService::splitByOutputs(const QImage& desktop, const std::vector<WaylandOutput>& outputs)
{
    std::vector<QImage> images;
    const QRect bounds = portalOutputsBounds(outputs);
    // Also keeps the divisions below from a zero width or height. The empty result makes
    // captureDisplay refuse the display id.
    if (desktop.isNull() || bounds.isEmpty())
        return images;
    // The desktop's picture is in its own pixels: one factor per axis from points to them.
    const double kx = double(desktop.width()) / bounds.width();
    const double ky = double(desktop.height()) / bounds.height();
    for (const WaylandOutput& output : outputs) {
        // Relative to the bounding box, since the picture's pixel 0,0 is the box's top-left and
        // not the layout's origin.
        const QRectF points = QRectF(output.geometry).translated(-bounds.topLeft());
        const QRect source(int(std::lround(points.x() * kx)), int(std::lround(points.y() * ky)),
            int(std::lround(points.width() * kx)), int(std::lround(points.height() * ky)));
        // Where the rectangle reaches past the picture, QImage::copy fills in transparent pixels,
        // so rounding at an edge cannot shorten the cut.
        QImage cut = desktop.copy(source);
        const QSize wanted(int(std::lround(output.geometry.width() * output.scale)),
            int(std::lround(output.geometry.height() * output.scale)));
        if (cut.size() != wanted && !wanted.isEmpty())
            cut = cut.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        images.push_back(std::move(cut));
    }
    return images;
}

ShareableContent PortalCaptureService::shareableContent()
{
    ShareableContent content;
    const auto layout = outputs();
    for (std::size_t i = 0; i < layout.size(); ++i)
        content.displays.push_back(displayIDAt(i));
    return content;
}

std::vector<ScreenDescription> PortalCaptureService::screens()
{
    const auto layout = outputs();
    // AppKit points: y up from the bottom of the primary (first) output.
    const double primaryHeight = layout.empty() ? 0 : layout.front().geometry.height();
    std::vector<ScreenDescription> result;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        ScreenDescription screen;
        screen.displayID = displayIDAt(i);
        screen.appKitFrame = appKitFrameFromCG(QRectF(layout[i].geometry), primaryHeight);
        screen.scale = layout[i].scale;
        result.push_back(screen);
    }
    return result;
}

std::optional<QRectF> PortalCaptureService::displayBounds(std::uint32_t displayID)
{
    const auto layout = outputs();
    // Ids start at 1, so 0 is refused before the subtraction below could wrap around.
    if (displayID == 0 || displayID > layout.size())
        return std::nullopt;
    return QRectF(layout[displayID - 1].geometry);
}

std::optional<std::vector<WindowServerEntry>> PortalCaptureService::windowServerList()
{
    // ScreenCapturer::windowList reads this as an empty list.
    return std::nullopt;
}

// With two displays, the first call takes the picture, the second is cut from it and drops it, and
// a further call takes a new one. The requested size is reached by scaling, without keeping the
// aspect ratio.
QImage PortalCaptureService::captureDisplay(std::uint32_t displayID, QSize pixelSize, const std::vector<std::int32_t>&)
{
    std::unique_lock lock(m_mutex);
    if (!m_freeze || m_freeze->served.count(displayID)) {
        // The layout is copied and the lock released because the portal may take up to m_timeLimit
        // to answer, and setOutputs and outputs() must not wait that long. The copy also keeps the
        // cuts in step with one layout if setOutputs runs meanwhile.
        const auto layout = m_outputs;
        lock.unlock();
        QImage desktop = m_screenshot.take(false, m_timeLimit);
        Freeze freeze { layout, splitByOutputs(desktop, layout), {} };
        lock.lock();
        m_freeze = std::move(freeze);
    }
    if (displayID == 0 || displayID > m_freeze->images.size())
        throw CaptureServiceError(CaptureServiceError::failed, "The display is not on the desktop's screenshot.");
    // This QImage shares the pixels by reference count, so it stays valid when the freeze is reset
    // below.
    QImage image = m_freeze->images[displayID - 1];
    m_freeze->served.insert(displayID);
    if (m_freeze->served.size() == m_freeze->images.size())
        m_freeze.reset(); // every display had its cut: the picture goes
    lock.unlock();
    if (!pixelSize.isEmpty() && image.size() != pixelSize)
        image = image.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::shared_ptr<ScreenCastRegions> PortalCaptureService::regionStreams()
{
    std::lock_guard lock(m_mutex);
    // Made on first use, so streams set through setRegionStreams before then are used instead.
    // Setting null brings the default back at the next request.
    if (!m_regions)
        m_regions = std::make_shared<ScreenCastRegions>(ScreenCastRegions::preferencesTokenStore(Defaults::standard()));
    return m_regions;
}

void PortalCaptureService::setRegionStreams(std::shared_ptr<ScreenCastRegions> regions)
{
    std::lock_guard lock(m_mutex);
    m_regions = std::move(regions);
}

std::unique_ptr<RegionImageSource> PortalCaptureService::openRegion(
    std::uint32_t displayID, const QRectF& sourceRect, QSize pixelSize, const std::vector<std::int32_t>&)
{
    // Our own windows show in a shared screen: Wayland lets no client leave
    // another's out.
    const auto bounds = displayBounds(displayID);
    if (!bounds)
        throw CaptureServiceError(CaptureServiceError::failed, "The display is gone.");
    return regionStreams()->open(*bounds, sourceRect, pixelSize);
}

CaptureService::WindowFilter PortalCaptureService::windowFilter(const WindowCaptureTarget&)
{
    throw CaptureServiceError(CaptureServiceError::unavailable, "Wayland lists no windows: the desktop's picker chooses them.");
}

QImage PortalCaptureService::captureWindow(const WindowCaptureTarget&, QSize)
{
    throw CaptureServiceError(CaptureServiceError::unavailable, "Wayland lists no windows: the desktop's picker chooses them.");
}

double PortalCaptureService::largestScale() const
{
    // Starts at 1, so an empty layout still gives a usable scale.
    double scale = 1;
    for (const WaylandOutput& output : outputs())
        scale = std::max(scale, output.scale);
    return scale;
}

WindowCapture PortalCaptureService::captureWithDesktopPicker()
{
    QImage image;
    try {
        image = m_screenshot.take(true, m_timeLimit);
    } catch (const CaptureServiceError& error) {
        // Cancelling the desktop's own dialog is the user backing out, as
        // Escape on the overlay is: nothing to report.
        if (error.underlyingCode()
            && PortalResponse::outcomeOf(static_cast<unsigned>(*error.underlyingCode())) == PortalResponse::Outcome::cancelledByUser)
            throw CaptureError::cancelled();
        throw;
    }
    return WindowCapture { std::move(image), largestScale() };
}

PickedWindowStream PortalCaptureService::openPickedWindow()
{
    // Which output the picked window will be on is not known at this point, so the largest scale
    // stands for them all.
    return regionStreams()->openWindow(largestScale());
}

}
