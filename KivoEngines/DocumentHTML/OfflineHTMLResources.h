#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QTextDocument>

#include <cstdint>
#include <memory>

namespace kivo {

// A text document that never fetches what its HTML points at: only "data"
// and "about" addresses are loaded; every other request (web addresses,
// local files, addresses without a scheme) is refused and counted. A page
// read through it therefore never reaches a server and never reads a file it
// links to; such images and style sheets are simply missing.
class OfflineHTMLResources : public QTextDocument {
public:
    OfflineHTMLResources() = default;

    std::int64_t deniedRequestCount() const { return m_deniedRequestCount; }

    // Whether an address may be loaded: "data" or "about", in any letter case.
    static bool allowsResource(const QUrl& url);

    // Takes out images and background pictures whose address is refused (see
    // the .cpp for why), counting each as a refused request.
    void removeUnloadableImages();

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void removeFrameBackgrounds(class QTextFrame* frame);

    std::int64_t m_deniedRequestCount = 0;
};

// The HTML bytes as a document, offline as above. The encoding is the one the
// page declares (a byte-order mark or a meta charset), else UTF-8.
std::unique_ptr<OfflineHTMLResources> importOfflineHTML(const QByteArray& bytes);

}
