/*
 * Builds a text document from HTML bytes while deciding itself which resources Qt may have. Import
 * decodes and parses the page, optionally stores pictures from a given folder in the document,
 * then strips the images and backgrounds that remain refused. Requests Qt makes for resources the
 * document doesn't hold end in loadResource, which applies the same scheme test. The set of kept
 * picture names links the storing step to the stripping step, so the storing has to come first.
 */
#include "KivoEngines/Document/HTML/OfflineHTMLResources.h"

#include "Platform/RegularFile.h"

#include <QtCore/QBuffer>
#include <QtCore/QStringConverter>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextFrame>

#include <vector>

namespace kivo {

namespace {

// The largest inline resource decoded: a page's own pictures, not a bomb.
constexpr qsizetype offlineHTMLDataLimit = 32 << 20;

// The payload of a "data:[type][;base64],payload" address; empty when malformed.
QByteArray offlineHTMLDataPayload(const QUrl& url)
{
    const QByteArray encoded = url.toEncoded();
    const qsizetype comma = encoded.indexOf(',');
    // The size is tested on the encoded text, before anything is decoded, and may be twice the
    // constant, 67108864 characters, because base64 and percent encoding make the text longer than
    // its bytes.
    if (comma < 0 || encoded.size() > offlineHTMLDataLimit * 2)
        return {};
    const QByteArray header = encoded.left(comma);
    const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    if (header.endsWith(";base64"))
        return QByteArray::fromBase64(payload);
    return payload;
}

// The file a picture's address names inside `folder`: a relative path with
// no ".." that stays there once links are followed; none for any other address.
std::optional<std::filesystem::path> offlineHTMLPictureFile(const QString& name, const std::filesystem::path& folder)
{
    const QUrl url(name);
    // Anything beyond a plain path is turned away: a scheme or host points elsewhere, and a query
    // or fragment is no part of a file name.
    if (!url.isValid() || !url.scheme().isEmpty() || !url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // url.path() has its percent escapes decoded, so an escaped ".." is seen as well. Normalising
    // folds inner steps: "a/../b.png" becomes "b.png" and passes, while "a/../../b.png" becomes
    // "../b.png" and is refused. The test for empty must come before begin() is dereferenced.
    const std::filesystem::path relative = std::filesystem::path(url.path().toStdString()).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
        return std::nullopt;
    std::error_code error;
    const std::filesystem::path root = std::filesystem::canonical(folder, error);
    if (error)
        return std::nullopt;
    // The text test above can't see symbolic links, so both sides are resolved and compared again.
    // With the root /tmp/job, a link leading to /tmp/other.png gives "../other.png" and is
    // refused. A file that doesn't exist passes this step, as weakly_canonical doesn't need it to.
    const std::filesystem::path file = std::filesystem::weakly_canonical(root / relative, error);
    if (error || file.lexically_relative(root).empty() || *file.lexically_relative(root).begin() == "..")
        return std::nullopt;
    return file;
}

// The picture decoded, within Qt's allocation limit; a null image for
// anything that is not one.
QImage offlineHTMLDecodedPicture(const std::filesystem::path& file)
{
    // Asks for one byte beyond the limit so that a longer result can be recognised and refused,
    // while a picture of exactly 33554432 bytes still passes.
    const std::optional<std::string> bytes = RegularFile::read(file, std::size_t(offlineHTMLDataLimit) + 1);
    if (!bytes || bytes->size() > std::size_t(offlineHTMLDataLimit))
        return {};
    QByteArray data = QByteArray::fromStdString(*bytes);
    // The buffer works on `data` without copying it, and the reader works on the buffer, so they
    // must be declared in this order and outlive the read. With no file name or format given, the
    // reader goes by the content.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}

}

bool OfflineHTMLResources::allowsResource(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("data") || scheme == QLatin1String("about");
}

QVariant OfflineHTMLResources::loadResource(int, const QUrl& name)
{
    // The base class is never called, since its version may read local files. An address without a
    // scheme is refused here too, because no file name may get through.
    if (!name.isValid() || name.scheme().isEmpty() || !allowsResource(name)) {
        ++m_deniedRequestCount;
        return {};
    }
    // "about" is allowed but has no content, so it yields nothing without being counted as
    // refused. The same goes for a data address with an empty payload.
    if (name.scheme().toLower() == QLatin1String("about"))
        return {};
    const QByteArray payload = offlineHTMLDataPayload(name);
    if (payload.isEmpty())
        return {};
    return payload;
}

bool OfflineHTMLResources::isLoadable(const QString& name) const
{
    return allowsResource(QUrl(name)) || m_ownPictures.contains(name);
}

void OfflineHTMLResources::keepOwnPictures(const std::filesystem::path& folder)
{
    for (QTextBlock block = begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            // A name already kept is skipped, so a picture used ten times is read and decoded
            // once.
            if (name.isEmpty() || m_ownPictures.contains(name) || allowsResource(QUrl(name)))
                continue;
            const std::optional<std::filesystem::path> file = offlineHTMLPictureFile(name, folder);
            if (!file)
                continue;
            const QImage picture = offlineHTMLDecodedPicture(*file);
            // A picture that fails here never enters m_ownPictures, so removeUnloadableImages
            // later takes it out and counts it.
            if (picture.isNull())
                continue;
            // Looked up both as written and as resolved against the base
            // address, so that Qt finds it whichever it asks for and never
            // falls back to opening the name itself.
            addResource(QTextDocument::ImageResource, QUrl(name), picture);
            addResource(QTextDocument::ImageResource, baseUrl().resolved(QUrl(name)), picture);
            m_ownPictures.insert(name);
        }
}

void OfflineHTMLResources::removeUnloadableImages()
{
    // When an image cannot be had through loadResource, Qt's image handler
    // falls back to opening the name as a local file itself. So images whose
    // address we refuse are taken out of the text before anything lays it
    // out, and background pictures are dropped from every format.
    const auto refusedAddress = [](const QString& name) { return !name.isEmpty() && !allowsResource(QUrl(name)); };
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        QTextCursor blockCursor(block);
        QTextBlockFormat blockFormat = block.blockFormat();
        if (refusedAddress(blockFormat.stringProperty(QTextFormat::BackgroundImageUrl))) {
            ++m_deniedRequestCount;
            blockFormat.clearProperty(QTextFormat::BackgroundImageUrl);
            blockCursor.setBlockFormat(blockFormat);
        }
        // Only noted down during the walk, because deleting text would disturb the fragment
        // iterator in use.
        std::vector<std::pair<int, int>> refusedImages;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            const QTextCharFormat format = piece.charFormat();
            if (format.isImageFormat() && !isLoadable(format.toImageFormat().name()))
                refusedImages.emplace_back(piece.position(), piece.length());
            else if (refusedAddress(format.stringProperty(QTextFormat::BackgroundImageUrl))) {
                ++m_deniedRequestCount;
                QTextCursor cursor(this);
                cursor.setPosition(piece.position());
                cursor.setPosition(piece.position() + piece.length(), QTextCursor::KeepAnchor);
                QTextCharFormat cleared = format;
                cleared.clearProperty(QTextFormat::BackgroundImageUrl);
                cursor.setCharFormat(cleared);
            }
        }
        // Removed from the back so that the noted positions stay right: with images at 5 and 9,
        // deleting 9 first leaves 5 where it was.
        for (auto image = refusedImages.rbegin(); image != refusedImages.rend(); ++image) {
            ++m_deniedRequestCount;
            QTextCursor cursor(this);
            cursor.setPosition(image->first);
            cursor.setPosition(image->first + image->second, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    removeFrameBackgrounds(rootFrame());
}

void OfflineHTMLResources::removeFrameBackgrounds(QTextFrame* frame)
{
    QTextFrameFormat format = frame->frameFormat();
    const QString background = format.stringProperty(QTextFormat::BackgroundImageUrl);
    // The format is a copy, so a cleared address takes effect only through setFrameFormat. The
    // recursion reaches nested frames, tables among them.
    if (!background.isEmpty() && !allowsResource(QUrl(background))) {
        ++m_deniedRequestCount;
        format.clearProperty(QTextFormat::BackgroundImageUrl);
        frame->setFrameFormat(format);
    }
    for (QTextFrame* child : frame->childFrames())
        removeFrameBackgrounds(child);
}

std::unique_ptr<OfflineHTMLResources> importOfflineHTML(const QByteArray& bytes, const std::filesystem::path& picturesFolder)
{
    auto document = std::make_unique<OfflineHTMLResources>();
    const std::optional<QStringConverter::Encoding> declared = QStringConverter::encodingForHtml(bytes);
    QStringDecoder decoder(declared.value_or(QStringConverter::Utf8));
    document->setHtml(decoder.decode(bytes));
    // Must run after setHtml, which creates the image fragments it walks, and before
    // removeUnloadableImages, which would otherwise delete the folder's pictures as refused.
    if (!picturesFolder.empty())
        document->keepOwnPictures(picturesFolder);
    document->removeUnloadableImages();
    return document;
}

}
