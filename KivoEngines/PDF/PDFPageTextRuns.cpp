/*
 * Turns a page into styled text runs by reading the same PDF through two poppler interfaces: the
 * C++ one gives words with boxes and fonts, the Qt one gives the link areas. page() walks the
 * words in the order poppler lists them, infers line and paragraph breaks from their boxes, and
 * finds a word's link by its centre. Neighbouring words of equal style are merged into one run.
 * The line terminators put into the runs are what reconstructPageText later splits on.
 */
#include "KivoEngines/PDF/PDFPageTextRuns.h"

#include "KivoEngines/PDF/PDFConversionError.h"
#include "KivoEngines/PDF/PDFDocumentLoading.h"

#include <poppler-qt6.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

namespace kivo {

namespace {

struct PdfWordLink {
    QRectF area; // normalised to the page, top left origin
    QString url;
};

bool pdfWordsFontIsBold(const std::string& name)
{
    // Lower-casing makes the search ignore case: "Arial-BoldMT" matches "bold". An empty font name
    // counts as regular.
    const QString font = QString::fromStdString(name).toLower();
    return font.contains(QLatin1String("bold")) || font.contains(QLatin1String("black")) || font.contains(QLatin1String("heavy"))
        || font.contains(QLatin1String("semibold")) || font.contains(QLatin1String("demi"));
}

bool pdfWordsFontIsItalic(const std::string& name)
{
    const QString font = QString::fromStdString(name).toLower();
    return font.contains(QLatin1String("italic")) || font.contains(QLatin1String("oblique"));
}

void pdfWordsAppend(PageText& text, PageTextRun run)
{
    // Only the last run can take the new text, which keeps reading order. Sizes are compared
    // exactly, so 11.9 next to 12 starts a new run.
    if (!text.empty()) {
        PageTextRun& last = text.back();
        if (last.pointSize == run.pointSize && last.bold == run.bold && last.italic == run.italic && last.link == run.link) {
            last.text += run.text;
            return;
        }
    }
    text.push_back(std::move(run));
}

}

// `loaded` must outlive this object: page() reads the Qt document through the reference, and
// poppler's raw-data loading works on the caller's bytes without copying them.
PDFPageTextRuns::PDFPageTextRuns(const LoadedPDF& loaded)
    : m_loaded(loaded)
    , m_words(poppler::document::load_from_raw_data(loaded.bytes.constData(), int(loaded.bytes.size())))
{
    if (!m_words || m_words->is_locked())
        throw PDFConversionError::unreadable(loaded.name);
}

PDFPageTextRuns::~PDFPageTextRuns() = default;

PageText PDFPageTextRuns::page(int index) const
{
    const std::unique_ptr<poppler::page> wordsPage(m_words->create_page(index));
    const std::unique_ptr<Poppler::Page> linksPage = m_loaded.document->page(index);
    if (!wordsPage || !linksPage)
        throw PDFConversionError::unreadable(m_loaded.name);

    std::vector<PdfWordLink> links;
    // Only links to web addresses are kept; jumps inside the document are passed over. The type
    // check is what makes the cast to LinkBrowse valid.
    for (const std::unique_ptr<Poppler::Link>& link : linksPage->links())
        if (link->linkType() == Poppler::Link::Browse)
            links.push_back({ link->linkArea().normalized(), static_cast<const Poppler::LinkBrowse&>(*link).url() });
    const poppler::rectf pageBox = wordsPage->page_rect();
    // A page box without extent counts as 1 wide or high, so the divisions below never divide by
    // zero.
    const double pageWidth = pageBox.width() > 0 ? pageBox.width() : 1;
    const double pageHeight = pageBox.height() > 0 ? pageBox.height() : 1;

    PageText text;
    std::optional<poppler::rectf> previous;
    for (const poppler::text_box& word : wordsPage->text_list(poppler::page::text_list_include_font)) {
        const poppler::rectf box = word.bbox();
        const double middle = box.y() + box.height() / 2;
        // A word whose middle is outside the last word's height, or that
        // starts left of it, starts a new line.
        if (previous && (middle < previous->y() || middle > previous->y() + previous->height() || box.x() < previous->x())) {
            // The space added after the line's last word is dropped, so the line doesn't end in a
            // blank before its terminator.
            if (!text.empty() && text.back().text.endsWith(QLatin1Char(' ')))
                text.back().text.chop(1);
            // A gap of most of a line between two lines parts paragraphs: it
            // becomes a blank line, as a reader sees it.
            const bool paragraphGap = box.y() - (previous->y() + previous->height()) > 0.75 * previous->height();
            // The terminator copies the last run's style so that it merges into that run instead
            // of forming one of its own.
            PageTextRun lineEnd = text.empty() ? PageTextRun() : text.back();
            // With a last word 12 high, a gap of 10 exceeds 9 and gives a blank line, while a gap
            // of 6 gives a plain break. A jump back up, as to a new column, has a negative gap and
            // gives a plain break too.
            lineEnd.text = paragraphGap ? QStringLiteral("\n\n") : QStringLiteral("\n");
            pdfWordsAppend(text, lineEnd);
        }
        previous = box;
        const std::string fontName = word.get_font_name();
        PageTextRun run;
        const poppler::byte_array utf8 = word.text().to_utf8();
        run.text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        if (word.has_space_after())
            run.text += QLatin1Char(' ');
        run.pointSize = word.get_font_size();
        run.bold = pdfWordsFontIsBold(fontName);
        run.italic = pdfWordsFontIsItalic(fontName);
        // The centre is scaled to 0..1 like the link areas. A word that only touches a link's edge
        // is therefore not linked, and where areas overlap the first link wins.
        const QPointF centre((box.x() + box.width() / 2) / pageWidth, middle / pageHeight);
        for (const PdfWordLink& link : links)
            if (link.area.contains(centre)) {
                run.link = link.url;
                break;
            }
        pdfWordsAppend(text, std::move(run));
    }
    return text;
}

}
