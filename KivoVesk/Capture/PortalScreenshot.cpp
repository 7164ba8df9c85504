/*
 * Asks the desktop's Screenshot portal for a picture and turns the file it names into a QImage.
 * take runs in a fixed order: send the request, map its outcome to CaptureServiceError, read the
 * file, remove it if isDesktopsOwnFile accepts it, then decode. The object holds nothing but the
 * bus address, so one call leaves no state for the next.
 */
#include "KivoVesk/Capture/PortalScreenshot.h"

#include "KivoVesk/Capture/CaptureService.h"
#include "Platform/Log.h"
#include "Platform/PortalRequest.h"
#include "Platform/RegularFile.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

#include <system_error>

namespace kivo {

namespace {

const Logger& portalScreenshotLog()
{
    static const Logger logger("org.kivo.KivoVesk", "PortalCapture");
    return logger;
}

long portalScreenshotMilliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// An unknown location gives an empty path, which isDesktopsOwnFile matches with no folder.
std::filesystem::path portalScreenshotFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return folder.isEmpty() ? std::filesystem::path() : std::filesystem::path(folder.toStdString());
}

}

// Decides whether take may delete the file, so each condition narrows it: name prefix, extension
// and exact folder. With /home/u/Pictures as the pictures folder,
// /home/u/Pictures/Screenshot-1.png matches, while /home/u/Pictures/old/Screenshot-1.png and
// /home/u/Pictures/screenshot.png do not.
bool PortalScreenshot::isDesktopsOwnFile(const std::filesystem::path& file, const std::filesystem::path& pictures,
    const std::filesystem::path& home)
{
    const std::string name = file.filename().string();
    if (name.rfind("Screenshot", 0) != 0 || file.extension() != ".png")
        return false;
    // The comparison is on the path's text alone: "." and ".." are folded, but symbolic links are
    // not followed.
    const std::filesystem::path folder = file.parent_path().lexically_normal();
    const auto same = [&](std::filesystem::path other) {
        if (other.empty())
            return false;
        other = other.lexically_normal();
        // Normalizing keeps a trailing slash, which leaves an empty file name: "/home/u/Pictures/"
        // becomes "/home/u/Pictures" here, the form parent_path gives for the file.
        if (!other.has_filename())
            other = other.parent_path();
        return folder == other;
    };
    return same(pictures) || same(home);
}

QImage PortalScreenshot::take(bool interactive, std::chrono::milliseconds timeLimit) const
{
    PortalRequest request(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"),
        { QString() }, { { QStringLiteral("interactive"), interactive }, { QStringLiteral("modal"), true } });
    request.setBusAddress(m_busAddress);
    PortalResponse response;
    // A steady clock, so a change of the system time during the dialog cannot distort the logged
    // durations.
    const auto asked = std::chrono::steady_clock::now();
    try {
        response = request.run(timeLimit);
    } catch (const PortalRequestError& error) {
        portalScreenshotLog().error(std::string("Screenshot portal request failed: ") + error.what());
        // A missing portal is kept apart from other failures, so callers can tell that this
        // desktop cannot do it at all.
        throw CaptureServiceError(error.kind() == PortalRequestError::Kind::noPortal ? CaptureServiceError::unavailable
                                                                                     : CaptureServiceError::failed,
            error.what());
    }
    // Both unsuccessful outcomes throw userDeclined, which ScreenCapturer can map to a denied
    // permission. The response code goes along so that captureWithDesktopPicker can still
    // recognise a cancelled dialog.
    switch (response.outcome) {
    case PortalResponse::Outcome::answered:
        break;
    case PortalResponse::Outcome::cancelledByUser:
        throw CaptureServiceError(CaptureServiceError::userDeclined, "The screenshot was cancelled on the desktop.", int(response.code));
    case PortalResponse::Outcome::failed:
        // The portal answers a refused permission this way too.
        throw CaptureServiceError(CaptureServiceError::userDeclined, "The desktop did not allow the screenshot.", int(response.code));
    }

    // The desktop's share and ours of a screenshot's time, told apart in the log.
    const auto answered = std::chrono::steady_clock::now();
    portalScreenshotLog().info("Screenshot portal answered in " + std::to_string(portalScreenshotMilliseconds(asked, answered)) + " ms");

    const QString uriText = response.results.value(QStringLiteral("uri")).toString();
    const QUrl uri(uriText);
    // A missing "uri" result becomes an empty string and then an empty URL, which is not a local
    // file, so it ends here too.
    if (!uri.isLocalFile()) {
        portalScreenshotLog().error("Screenshot portal answered without a local file: uri=\"" + uriText.toStdString() + "\"");
        // GNOME's picker answers so when its "current window" found none to take.
        throw CaptureServiceError(CaptureServiceError::failed,
            uriText.isEmpty() ? "The desktop handed back no screenshot." : "The desktop's screenshot is not a local file.");
    }
    const std::filesystem::path file = uri.toLocalFile().toStdString();
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readRegularFile(file, largestFileBytes);
    } catch (const std::exception& error) {
        throw CaptureServiceError(CaptureServiceError::failed, std::string("The desktop's screenshot cannot be read: ") + error.what());
    }
    // Runs only after a successful read, as the bytes in memory are then the remaining copy. It
    // comes before decoding, so a file that turns out not to be an image is removed as well.
    if (isDesktopsOwnFile(file, portalScreenshotFolder(QStandardPaths::PicturesLocation),
            portalScreenshotFolder(QStandardPaths::HomeLocation))) {
        // A removal that fails is ignored: the picture is already read and should not be lost over
        // it.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    QImage image;
    // loadFromData takes an int length. largestFileBytes is 536870912, below INT32_MAX, so the cap
    // does not cut a file the reader let through.
    if (!image.loadFromData(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX))) || image.isNull())
        throw CaptureServiceError(CaptureServiceError::failed, "The desktop's screenshot is not an image.");
    image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    portalScreenshotLog().info("Screenshot read " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + " in "
        + std::to_string(portalScreenshotMilliseconds(answered, std::chrono::steady_clock::now())) + " ms");
    return image;
}

}
