/*
 * Turns a picked file into a small square picture, keeps it on disk beside a stored choice between
 * picture and camera, and passes on frames from whichever source is set. A file takes the same
 * path at start-up and on import: bounded read, decode, shrink, centre crop, then a source that
 * repeats the result. The switch that delivers frames is separate from the store, so a new choice
 * shows only once a caller sets the matching source.
 */
#include "KivoVeskApp/Recording/VeskAvatarStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/Defaults.h"
#include "Platform/Localization.h"
#include "Platform/PrivateFolder.h"
#include "Platform/RegularFile.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImageReader>

#include <algorithm>

namespace kivo {

VeskAvatarError::VeskAvatarError()
    : Error(localized("VeskCamera", invalidImageMessage))
{
}

VeskImageAvatarSource::VeskImageAvatarSource(QImage picture)
    : m_picture(picture.convertToFormat(QImage::Format_RGB32))
{
    // Checked after the conversion, so one test covers an empty input and a conversion that ran
    // out of memory.
    if (m_picture.isNull() || m_picture.width() < 1 || m_picture.height() < 1)
        throw VeskAvatarError();
}

VeskAvatarFrames::VeskAvatarFrames(std::shared_ptr<CameraFrameSource> source)
    : m_source(std::move(source))
{
}

std::optional<QImage> VeskAvatarFrames::currentFrame()
{
    // The local shared pointer keeps the source alive through its currentFrame(), even if
    // setSource() replaces it meanwhile.
    const auto held = source();
    return held ? held->currentFrame() : std::nullopt;
}

void VeskAvatarFrames::setSource(std::shared_ptr<CameraFrameSource> source)
{
    std::lock_guard lock(m_mutex);
    m_source = std::move(source);
}

std::shared_ptr<CameraFrameSource> VeskAvatarFrames::source()
{
    std::lock_guard lock(m_mutex);
    return m_source;
}

VeskAvatarStore::VeskAvatarStore(Defaults& defaults, std::optional<std::filesystem::path> folder)
    : m_defaults(&defaults)
{
    if (folder) {
        m_imageURL = *folder / "avatar.png";
    } else {
        try {
            m_imageURL = PrivateFolder::data() / "Avatar" / "avatar.png";
        } catch (const std::filesystem::filesystem_error&) {
            // A refused data folder: no picture now, and an import says why.
        }
    }
    std::error_code error;
    // With the error code, a path that cannot be examined counts as no picture instead of throwing
    // out of the constructor.
    if (!m_imageURL.empty() && std::filesystem::exists(m_imageURL, error)) {
        try {
            m_image = std::make_shared<VeskImageAvatarSource>(loadImage(m_imageURL));
        } catch (const std::exception&) {
            // A broken file is ignored; the camera stands in.
        }
    }
    // Rewrites a stored "image" that has no picture behind it, so after construction usesImage()
    // implies that image() is set.
    if (usesImage() && !m_image)
        m_defaults->setString(sourceKey, "camera");
}

bool VeskAvatarStore::usesImage() const
{
    // An unset key or any other text counts as the camera.
    return m_defaults->stringValue(sourceKey) == std::optional<std::string>("image");
}

QImage VeskAvatarStore::loadImage(const std::filesystem::path& file)
{
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readRegularFile(file, maximumFileBytes);
    } catch (const std::exception&) {
        throw VeskAvatarError();
    }
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Decode straight at thumbnail size where the format can, so a huge
    // picture never lands in memory whole.
    if (size.isValid() && std::max(size.width(), size.height()) > longestSide && !reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        reader.setScaledSize(size.scaled(longestSide, longestSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        throw VeskAvatarError();
    // Catches what the reader did not scale, such as a picture turned by a quarter: 3000 x 4000
    // becomes 768 x 1024.
    if (std::max(image.width(), image.height()) > longestSide)
        image = image.scaled(longestSide, longestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int side = std::min(image.width(), image.height());
    if (side <= 0)
        throw VeskAvatarError();
    // For 1024 x 768 the side is 768 and 128 columns go from each end; an odd difference takes the
    // extra one from the right or bottom.
    QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    if (square.isNull())
        throw VeskAvatarError();
    return square;
}

void VeskAvatarStore::importImage(const std::filesystem::path& file)
{
    auto source = std::make_shared<VeskImageAvatarSource>(loadImage(file));
    // Empty only if the data folder was refused at construction; asking again lets an import
    // succeed once the folder can be had.
    if (m_imageURL.empty())
        m_imageURL = PrivateFolder::data() / "Avatar" / "avatar.png"; // throws the refusal
    // Encoded in memory first, so a failed encoding leaves the file on disk untouched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!source->picture().save(&buffer, "PNG"))
        throw VeskAvatarError();
    PrivateFolder::ensure(m_imageURL.parent_path());
    writeFileAtomically(m_imageURL, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    m_image = std::move(source);
    m_defaults->setString(sourceKey, "image");
}

void VeskAvatarStore::removeImage()
{
    std::error_code error;
    // exists() follows links and answers no for one whose target is gone; is_symlink() finds that
    // one too. Removal takes the link, not its target.
    if (std::filesystem::exists(m_imageURL, error) || std::filesystem::is_symlink(m_imageURL, error))
        std::filesystem::remove(m_imageURL); // throws, and nothing else changes
    m_image.reset();
    m_defaults->setString(sourceKey, "camera");
}

}
