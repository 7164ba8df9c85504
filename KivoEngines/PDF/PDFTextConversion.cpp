/*
 * Joins the text of all pages into one document and writes it as Word or Markdown. Each page
 * passes through PDFPageTextRuns for its words and reconstructPageText for its structure, and is
 * then inserted as a fragment at the end of the whole. The result goes to a staged file first and
 * is placed only once it is written. Cancellation is checked for each file and page, and around
 * the writing.
 */
#include "KivoEngines/PDF/PDFTextConversion.h"

#include "KivoCore/Jobs/CurrentTask.h"
#include "KivoEngines/Document/DocumentConversion.h"
#include "KivoEngines/Document/DocumentFormat.h"
#include "KivoEngines/Document/HTML/MarkdownWriter.h"
#include "KivoEngines/EngineStringFormat.h"
#include "KivoEngines/EngineStrings.h"
#include "KivoEngines/EngineFileWrite.h"
#include "KivoEngines/EngineStagedOutput.h"
#include "KivoEngines/PDF/PDFConversionError.h"
#include "KivoEngines/PDF/PDFDocumentLoading.h"
#include "KivoEngines/PDF/PDFPageTextRuns.h"
#include "Platform/CancelledError.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>

namespace kivo {

PDFTextConversionError PDFTextConversionError::noText()
{
    return PDFTextConversionError(engineString("No text found (scanned PDF?)"));
}

std::string PDFTextConversion::rawValue(Format format)
{
    // Also the output's file extension and the end of the operation's id, so changing a value
    // changes all three.
    return format == Format::docx ? "docx" : "md";
}

std::optional<PDFTextConversion::Format> PDFTextConversion::formatFromRawValue(std::string_view raw)
{
    // The match is exact: "DOCX" or "markdown" gives no format.
    if (raw == "docx")
        return Format::docx;
    if (raw == "md")
        return Format::md;
    return std::nullopt;
}

OperationDescriptor PDFTextConversion::descriptor() const
{
    const std::string raw = rawValue(m_format);
    return { "pdf.convert." + raw, OperationKind::convert, m_format == Format::docx ? "DOCX" : "MD", std::nullopt,
        true, false, false, true, true };
}

std::string PDFTextConversion::recipeSummary() const
{
    return engineStringFormatted("PDF to %@ \u00B7 Embedded text", { m_format == Format::docx ? "DOCX" : "MD" });
}

std::vector<QUrl> PDFTextConversion::run(const OperationRequest& request, const ProgressFunction& progress)
{
    return engineConvertEachItem(request, progress, [&](const std::filesystem::path& pdf) {
        CurrentTask::checkCancellation();
        return convertDocument(pdf, request.outputDirectory);
    });
}

QUrl PDFTextConversion::convertDocument(const std::filesystem::path& pdf, const std::optional<QUrl>& outputDirectory) const
{
    const LoadedPDF loaded = loadPDFDocument(pdf);
    // Keeps a reference to `loaded`, so it must be declared after it and be destroyed first.
    const PDFPageTextRuns words(loaded);
    QTextDocument document;
    QTextCursor cursor(&document);
    bool empty = true;
    // Pages are rebuilt separately, so a paragraph that runs over a page break becomes two.
    for (int index = 0; index < loaded.pageCount(); ++index) {
        CurrentTask::checkCancellation();
        const std::unique_ptr<QTextDocument> rebuilt = reconstructPageText(words.page(index));
        // A page without text is skipped before the separating block is inserted, so it leaves no
        // blank paragraph.
        if (rebuilt->isEmpty())
            continue;
        // Each page's lists stay its own: the fragment brings its lists as new ones.
        if (!empty)
            cursor.insertBlock();
        cursor.insertFragment(QTextDocumentFragment(rebuilt.get()));
        // Cleared only by a page that added text. The first such page goes into the document's
        // initial block; later ones need a new block so they don't run into the text before.
        empty = false;
    }
    // Decided before the staged output exists, so a scan fails without any file being started.
    if (empty)
        throw PDFTextConversionError::noText();

    const std::string extension = rawValue(m_format);
    const EngineStagedOutput staged(engineFileUrl(pdf), { extension, std::nullopt, outputDirectory });
    CurrentTask::checkCancellation();
    // The first function writes the chosen format to the staged path; the second makes the
    // encoding error, which names the PDF.
    engineEncodeFile(staged.path(), [&] {
        if (m_format == Format::md)
            engineWriteFile(staged.path(), writeMarkdown(document));
        else
            DocumentConversion::writeDocumentFile(document, staged.path(), DocumentFormat::docx);
    }, [&] { return PDFConversionError::encodeFailed(loaded.name); });
    // Catches a cancel that came during the writing, before the finished file is placed.
    CurrentTask::checkCancellation();
    return staged.place();
}

}
