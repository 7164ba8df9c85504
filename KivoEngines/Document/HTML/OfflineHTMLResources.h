#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtGui/QTextDocument>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace kivo {

// A text document that never fetches what its HTML points at: only "data"
// and "about" addresses are loaded; every other request (web addresses,
// local files, addresses without a scheme) is refused and counted. A page
// read through it therefore never reaches a server and never reads a file it
// links to; such images and style sheets are simply missing.
//
// The one exception is a converter's own output: a document unpacked to HTML
// brings its pictures as files in a folder of their own. Pictures named by a
// relative address that lands inside that folder are read once, at import,
// and kept in the document; nothing else is.
class OfflineHTMLResources : public QTextDocument {
public:
    OfflineHTMLResources() = default;

    std::int64_t deniedRequestCount() const { return m_deniedRequestCount; }

    // Whether an address may be loaded: "data" or "about", in any letter case.
    static bool allowsResource(const QUrl& url);

    // Reads every picture whose relative address resolves to a regular file
    // inside `folder` (no link, no "..", nothing outside it) into the
    // document, so it is drawn without any later file access.
    void keepOwnPictures(const std::filesystem::path& folder);

    // Takes out images and background pictures whose address is refused (see
    // the .cpp for why), counting each as a refused request.
    void removeUnloadableImages();

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void removeFrameBackgrounds(class QTextFrame* frame);
    bool isLoadable(const QString& name) const;

    std::int64_t m_deniedRequestCount = 0;
    QSet<QString> m_ownPictures;
};

// The HTML bytes as a document, offline as above. The encoding is the one the
// page declares (a byte-order mark or a meta charset), else UTF-8. With a
// pictures folder, the page's own pictures in it are kept (keepOwnPictures).
std::unique_ptr<OfflineHTMLResources> importOfflineHTML(const QByteArray& bytes, const std::filesystem::path& picturesFolder = {});

}
