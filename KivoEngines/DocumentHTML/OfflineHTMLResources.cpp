/*
 * Imports HTML bytes into a text document that can take content only from the page itself. Parsing
 * may already send requests to loadResource, which answers inline data and refuses other schemes.
 * A second pass then removes refused images and backgrounds from blocks, fragments and frames,
 * before any layout could look for them. Both stages add to one counter of refusals, and the
 * caller owns the finished document.
 */
#include "KivoEngines/DocumentHTML/OfflineHTMLResources.h"

#include <QtCore/QStringConverter>
#include <QtCore/QUrl>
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
    // The first comma ends the header. Without one the address is malformed, and a text longer
    // than 67108864 characters is given up before decoding.
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0 || encoded.size() > offlineHTMLDataLimit * 2)
        return {};
    const QByteArray header = encoded.left(comma);
    // Percent escapes are undone before base64, as its "=" or "+" may be escaped:
    // "data:text/plain;base64,SGk%3D" gives "SGk=" and then "Hi".
    const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    if (header.endsWith(";base64"))
        return QByteArray::fromBase64(payload);
    return payload;
}

}

bool OfflineHTMLResources::allowsResource(const QUrl& url)
{
    // A relative name such as "pic.png" has an empty scheme, matches neither word and is refused.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("data") || scheme == QLatin1String("about");
}

QVariant OfflineHTMLResources::loadResource(int, const QUrl& name)
{
    // Answers with an empty variant instead of passing the request on to QTextDocument, whose own
    // version may open local files.
    if (!name.isValid() || name.scheme().isEmpty() || !allowsResource(name)) {
        ++m_deniedRequestCount;
        return {};
    }
    if (name.scheme().toLower() == QLatin1String("about"))
        return {};
    const QByteArray payload = offlineHTMLDataPayload(name);
    // An empty or malformed payload counts as missing, not as refused, so the counter stays as it
    // is.
    if (payload.isEmpty())
        return {};
    return payload;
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
        // blockFormat is a copy: the address is cleared in it and the whole format written back,
        // which keeps the block's other properties.
        if (refusedAddress(blockFormat.stringProperty(QTextFormat::BackgroundImageUrl))) {
            ++m_deniedRequestCount;
            blockFormat.clearProperty(QTextFormat::BackgroundImageUrl);
            blockCursor.setBlockFormat(blockFormat);
        }
        std::vector<std::pair<int, int>> refusedImages;
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            const QTextCharFormat format = piece.charFormat();
            // No local picture is excepted here, so an image stays only if its own address is data
            // or about. One that stays still has its background checked in the branch below.
            if (format.isImageFormat() && !allowsResource(QUrl(format.toImageFormat().name())))
                refusedImages.emplace_back(piece.position(), piece.length());
            else if (refusedAddress(format.stringProperty(QTextFormat::BackgroundImageUrl))) {
                ++m_deniedRequestCount;
                QTextCursor cursor(this);
                cursor.setPosition(piece.position());
                // The first setPosition puts the anchor at the fragment's start and KeepAnchor
                // leaves it there, so the selection covers exactly this fragment.
                cursor.setPosition(piece.position() + piece.length(), QTextCursor::KeepAnchor);
                QTextCharFormat cleared = format;
                cleared.clearProperty(QTextFormat::BackgroundImageUrl);
                cursor.setCharFormat(cleared);
            }
        }
        // Deletion waits until the fragment walk is over and goes from last to first, as each
        // removal shifts the text behind it: taking out position 3 first would move an image at 8
        // to 7.
        for (auto image = refusedImages.rbegin(); image != refusedImages.rend(); ++image) {
            ++m_deniedRequestCount;
            QTextCursor cursor(this);
            cursor.setPosition(image->first);
            cursor.setPosition(image->first + image->second, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    // Frame backgrounds belong to no block or fragment, so the loop above can't reach them; the
    // walk starts at the root frame and goes down through its children.
    removeFrameBackgrounds(rootFrame());
}

void OfflineHTMLResources::removeFrameBackgrounds(QTextFrame* frame)
{
    QTextFrameFormat format = frame->frameFormat();
    const QString background = format.stringProperty(QTextFormat::BackgroundImageUrl);
    if (!background.isEmpty() && !allowsResource(QUrl(background))) {
        ++m_deniedRequestCount;
        format.clearProperty(QTextFormat::BackgroundImageUrl);
        frame->setFrameFormat(format);
    }
    for (QTextFrame* child : frame->childFrames())
        removeFrameBackgrounds(child);
}

std::unique_ptr<OfflineHTMLResources> importOfflineHTML(const QByteArray& bytes)
{
    auto document = std::make_unique<OfflineHTMLResources>();
    const std::optional<QStringConverter::Encoding> declared = QStringConverter::encodingForHtml(bytes);
    // The bytes are decoded here because setHtml takes text that is already Unicode; a page that
    // declares no encoding is read as UTF-8.
    QStringDecoder decoder(declared.value_or(QStringConverter::Utf8));
    document->setHtml(decoder.decode(bytes));
    // Has to follow setHtml, as it works on the parsed blocks, and to come before the document is
    // handed out for layout.
    document->removeUnloadableImages();
    return document;
}

}
